#!/usr/bin/env bash
# Object-storage throughput of the tool beside other clients, all against
# one s3rver on loopback in the same run: upload and download of one object
# by tallowin-cli's transfers (bench/s3_transfer_bench), awscli and rclone,
# with a single curl GET as the floor. Prints MB/s, the ratio to the
# fastest peer and to the floor, and the peak memory of each run.
# Usage: bench/s3_compare.sh [size in MiB, default 1024] [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
MIB="${1:-1024}"
BUILD="${2:-build}"
BENCH="$BUILD/bench/s3_transfer_bench"
WORK="$(mktemp -d)"
S3PID=""
cleanup() { [ -n "$S3PID" ] && kill "$S3PID" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

AK="AK$(openssl rand -hex 7)"; SK="$(openssl rand -hex 20)"
mkfifo "$WORK/ready"
(cd tests/node && S3_AK="$AK" S3_SK="$SK" S3_DIR="$WORK/store" S3_BUCKETS=bench exec node s3rver.mjs) >"$WORK/ready" &
S3PID=$!
read -r _ PORT <"$WORK/ready"
EP="127.0.0.1:$PORT"
head -c "$((MIB * 1048576))" /dev/urandom >"$WORK/src.bin"
BYTES=$((MIB * 1048576))

unset AWS_CA_BUNDLE
export AWS_ACCESS_KEY_ID="$AK" AWS_SECRET_ACCESS_KEY="$SK" AWS_DEFAULT_REGION=us-east-1 AWS_PAGER=""
export AWS_CONFIG_FILE="$WORK/aws-config" AWS_SHARED_CREDENTIALS_FILE="$WORK/aws-cred"
AWS=/usr/bin/aws; [ -x "$AWS" ] || AWS=aws
export RCLONE_CONFIG_B_TYPE=s3 RCLONE_CONFIG_B_PROVIDER=Other RCLONE_CONFIG_B_ENDPOINT="http://$EP" \
  RCLONE_CONFIG_B_ACCESS_KEY_ID="$AK" RCLONE_CONFIG_B_SECRET_ACCESS_KEY="$SK" RCLONE_CONFIG_B_FORCE_PATH_STYLE=true

# One timed run: label, then the command. Records seconds and peak KiB.
declare -A SECS MEM
run() {
  local label="$1"; shift
  /usr/bin/time -f "%e %M" -o "$WORK/t" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err"; exit 1; }
  local secs mem
  read -r secs mem <"$WORK/t"
  SECS["$label"]="$secs"; MEM["$label"]="$mem"
}
export S3_BENCH_ENDPOINT="$EP" S3_BENCH_AK="$AK" S3_BENCH_SK="$SK" S3_BENCH_BUCKET=bench
export S3_BENCH_FILE="$WORK/src.bin" S3_BENCH_OUT="$WORK/tool.out"
run "tool up" "$BENCH" --benchmark_filter=BM_Upload
run "tool down" "$BENCH" --benchmark_filter=BM_Download
run "aws up" "$AWS" --endpoint-url "http://$EP" s3 cp "$WORK/src.bin" s3://bench/bench/aws.bin
run "aws down" "$AWS" --endpoint-url "http://$EP" s3 cp s3://bench/bench/aws.bin "$WORK/aws.out"
run "rclone up" rclone copyto "$WORK/src.bin" b:bench/bench/rclone.bin
run "rclone down" rclone copyto b:bench/bench/rclone.bin "$WORK/rclone.out"
run "curl down" curl -sf -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" --aws-sigv4 "aws:amz:us-east-1:s3" --user "$AK:$SK" -o "$WORK/curl.out" \
  "http://$EP/bench/bench/aws.bin"
cmp "$WORK/src.bin" "$WORK/tool.out"

mbs() { awk -v b="$BYTES" -v s="$1" 'BEGIN { printf "%.1f", (s > 0 ? b / s / 1e6 : 0) }'; }
echo "| run | MB/s | peak MiB |"
echo "|---|---|---|"
for k in "tool up" "aws up" "rclone up" "tool down" "aws down" "rclone down" "curl down"; do
  echo "| $k | $(mbs "${SECS[$k]}") | $((${MEM[$k]} / 1024)) |"
done
tu="${SECS[tool up]}"; td="${SECS[tool down]}"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
best_up=$(printf '%s\n' "${SECS[aws up]}" "${SECS[rclone up]}" | sort -g | head -1)
best_down=$(printf '%s\n' "${SECS[aws down]}" "${SECS[rclone down]}" | sort -g | head -1)
echo
echo "tool upload / fastest peer:   $(ratio "$tu" "$best_up")"
echo "tool download / fastest peer: $(ratio "$td" "$best_down")"
echo "tool download / curl floor:   $(ratio "$td" "${SECS[curl down]}")"
