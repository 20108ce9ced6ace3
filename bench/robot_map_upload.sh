#!/usr/bin/env bash
# `customer map upload` as a whole process against the local platform (the
# zone records) and one s3rver on loopback, beside awscli's `s3 cp` of the
# same three files in the same run. Prints MB/s and peak memory of each run,
# for two sizes so that memory can be seen flat in the file size.
# Usage: bench/robot_map_upload.sh [pbstream MiB, default 200] [pgm MiB, default 50] [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
PB_MIB="${1:-200}"
PGM_MIB="${2:-50}"
BUILD="${3:-build}"
TOOL="$BUILD/cmd/tallowin-cli"
WORK="$(mktemp -d)"
S3PID="" PLATFORM_PID=""
cleanup() {
  [ -n "$S3PID" ] && kill "$S3PID" 2>/dev/null
  [ -n "$PLATFORM_PID" ] && kill "$PLATFORM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

AK="AK$(openssl rand -hex 7)"; SK="$(openssl rand -hex 20)"
mkfifo "$WORK/s3ready" "$WORK/pready"
(cd tests/node && S3_AK="$AK" S3_SK="$SK" S3_DIR="$WORK/store" S3_BUCKETS=bucket-task-map exec node s3rver.mjs) >"$WORK/s3ready" &
S3PID=$!
read -r _ PORT <"$WORK/s3ready"
EP="127.0.0.1:$PORT"
"$BUILD/tools/platform/tallowin-platform" --dir "$WORK/platform" >"$WORK/pready" 2>"$WORK/platform.log" &
PLATFORM_PID=$!
read -r _ _ <"$WORK/pready"

export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
printf '{"AccessKey":"%s","SecretKey":"%s","Endpoint":"%s","Bucket":"bucket-task-map","DisableSSL":true}\n' \
  "$AK" "$SK" "$EP" >"$WORK/s3.json"
chmod 600 "$WORK/s3.json"
# The platform's deployment has a robot section already: the data root goes into it.
sed "s|^robot:\$|robot:\n  data_root: $WORK/resource|" "$WORK/platform/deployment.yaml" >"$WORK/deployment.yaml"
printf 'object_storage:\n  config_file: %s\n' "$WORK/s3.json" >>"$WORK/deployment.yaml"
export TALLOWIN_CLI_DEPLOYMENT="$WORK/deployment.yaml"

unset AWS_CA_BUNDLE
export AWS_ACCESS_KEY_ID="$AK" AWS_SECRET_ACCESS_KEY="$SK" AWS_DEFAULT_REGION=us-east-1 AWS_PAGER=""
export AWS_CONFIG_FILE="$WORK/aws-config" AWS_SHARED_CREDENTIALS_FILE="$WORK/aws-cred"
AWS=/usr/bin/aws; [ -x "$AWS" ] || AWS=aws

declare -A SECS MEM BYTES
run() {
  local label="$1"; shift
  /usr/bin/time -f "%e %M" -o "$WORK/t" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; exit 1; }
  read -r SECS["$label"] MEM["$label"] <"$WORK/t"
}
# One map of pb and pgm MiB: the tool's upload, then awscli's three copies.
map_run() {
  local pb="$1" pgm="$2" id
  id="$(cat /proc/sys/kernel/random/uuid)"
  local dir="$WORK/resource/map/$id"
  mkdir -p "$dir"
  head -c "$((pb * 1048576))" /dev/urandom >"$dir/map.pbstream"
  head -c "$((pgm * 1048576))" /dev/urandom >"$dir/map.pgm"
  printf 'image: other.pgm\nresolution: 0.05\norigin: [-12.5, -8.25, 0.0]\n' >"$dir/map.yaml"
  local bytes=$(((pb + pgm) * 1048576 + $(stat -c %s "$dir/map.yaml")))
  BYTES["tool $pb+$pgm"]=$bytes; BYTES["aws $pb+$pgm"]=$bytes
  run "tool $pb+$pgm" "$TOOL" customer -c c0000000-0000-4000-8000-000000000001 map upload -m "$id" -e 0
  run "aws $pb+$pgm" bash -c "for f in map.pgm map.yaml map.pbstream; do '$AWS' --endpoint-url 'http://$EP' s3 cp '$dir/'\$f s3://bucket-task-map/aws/$id/\$f >/dev/null; done"
  rm -rf "$dir"
}
map_run "$PB_MIB" "$PGM_MIB"
map_run "$((PB_MIB / 4))" "$((PGM_MIB / 4))"

mbs() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", (s > 0 ? b / s / 1e6 : 0) }'; }
echo "| run (pbstream+pgm MiB) | MB/s | peak MiB |"
echo "|---|---|---|"
for k in "tool $PB_MIB+$PGM_MIB" "aws $PB_MIB+$PGM_MIB" "tool $((PB_MIB / 4))+$((PGM_MIB / 4))" "aws $((PB_MIB / 4))+$((PGM_MIB / 4))"; do
  echo "| $k | $(mbs "${BYTES[$k]}" "${SECS[$k]}") | $((${MEM[$k]} / 1024)) |"
done
