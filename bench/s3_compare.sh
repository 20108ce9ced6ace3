#!/usr/bin/env bash
# Object-storage throughput of the tool beside other clients, all against one
# server on loopback in the same run, taken in turn round after round (the
# order rotates each round), so that every figure of a round saw the same
# machine:
#   upload:   the tool's data-record upload of the file (packed into a
#             gzip-compressed tar and sent as a multipart upload, as `s3 put`
#             does for files of 100 MiB and more), rclone, awscli
#   download: the tool's ranged download (`s3 get`, synced before it is
#             renamed into place), rclone, awscli, and five concurrent ranged
#             curl GETs of the same object into five files (the floor; once
#             as they are and once followed by a sync of the five files), and
#             one curl making the tool's own requests (ranges of 5 MiB, five
#             at a time), the floor of that pattern on this server
# Prints each run's MB/s and peak memory, the medians and the ratios.
#
# Usage: bench/s3_compare.sh [MiB, default 1024] [rounds, default 3]
# Environment:
#   BUILD            build folder with bench/s3_transfer_bench (default build-rel)
#   SERVER           s3rver (default) or radosgw (bench/radosgw.sh starts a
#                    one-node cluster in a folder under RGW_BASE, default
#                    /dev/shm, for the run unless RGW_ENV names the env file
#                    of one already running)
#   S3_BENCH_DIR     folder for the files (default a fresh one under /tmp);
#                    /dev/shm takes the disk out of the figures
#   S3_BENCH_SOURCE  random (default) or text (compressible lines)
#   S3_BENCH_ONLY    up or down: only those runs
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
MIB="${1:-1024}"
ROUNDS="${2:-3}"
BUILD="${BUILD:-build-rel}"
SERVER="${SERVER:-s3rver}"
BENCH="$ROOT/$BUILD/bench/s3_transfer_bench"
[ -x "$BENCH" ] || { echo "no $BENCH: build it first (ninja -C $BUILD s3_transfer_bench)" >&2; exit 2; }
BASE="${S3_BENCH_DIR:-/tmp}"
WORK="$(mktemp -d "$BASE/s3bench.XXXXXX")"
S3PID=""
RGW_DIR=""
cleanup() {
  [ -n "$S3PID" ] && kill "$S3PID" 2>/dev/null
  [ -n "$RGW_DIR" ] && bench/radosgw.sh stop "$RGW_DIR"
  rm -rf "$WORK"
}
trap cleanup EXIT

case "$SERVER" in
  s3rver)
    AK="AK$(openssl rand -hex 7)"; SK="$(openssl rand -hex 20)"
    mkfifo "$WORK/ready"
    (cd tests/node && S3_AK="$AK" S3_SK="$SK" S3_DIR="$WORK/store" S3_BUCKETS=bench exec node s3rver.mjs) >"$WORK/ready" &
    S3PID=$!
    read -r _ PORT <"$WORK/ready"
    EP="127.0.0.1:$PORT"
    ;;
  radosgw)
    ENV_FILE="${RGW_ENV:-}"
    if [ -z "$ENV_FILE" ]; then
      RGW_DIR="$(mktemp -d "${RGW_BASE:-/dev/shm}/rgw.XXXXXX")"
      rmdir "$RGW_DIR"
      bench/radosgw.sh start "$RGW_DIR" >&2
      ENV_FILE="$RGW_DIR/env"
    fi
    # shellcheck disable=SC1090
    . "$ENV_FILE"
    EP="$RGW_ENDPOINT"; AK="$RGW_AK"; SK="$RGW_SK"
    ;;
  *) echo "SERVER must be s3rver or radosgw" >&2; exit 2 ;;
esac

BYTES=$((MIB * 1048576))
SRC="$WORK/src.bin"
if [ "${S3_BENCH_SOURCE:-random}" = text ]; then
  # (yes ends on SIGPIPE once head has its bytes: not a failure of the pipe)
  head -c "$BYTES" < <(yes "$(date) robot telemetry line with some numbers 12345 67890 and words") >"$SRC"
else
  head -c "$BYTES" /dev/urandom >"$SRC"
fi

unset AWS_CA_BUNDLE
export AWS_ACCESS_KEY_ID="$AK" AWS_SECRET_ACCESS_KEY="$SK" AWS_DEFAULT_REGION=us-east-1 AWS_PAGER=""
export AWS_CONFIG_FILE="$WORK/aws-config" AWS_SHARED_CREDENTIALS_FILE="$WORK/aws-cred"
AWS=/usr/bin/aws; [ -x "$AWS" ] || AWS=aws
export RCLONE_CONFIG=/dev/null RCLONE_CONFIG_B_TYPE=s3 RCLONE_CONFIG_B_PROVIDER=Other RCLONE_CONFIG_B_ENDPOINT="http://$EP" \
  RCLONE_CONFIG_B_ACCESS_KEY_ID="$AK" RCLONE_CONFIG_B_SECRET_ACCESS_KEY="$SK" RCLONE_CONFIG_B_FORCE_PATH_STYLE=true
export S3_BENCH_ENDPOINT="$EP" S3_BENCH_AK="$AK" S3_BENCH_SK="$SK" S3_BENCH_BUCKET=bench
export S3_BENCH_FILE="$SRC" S3_BENCH_OUT="$WORK/tool.out" S3_BENCH_TMP="$WORK/"

curl5() {
  local size="$1" sync="$2" part pids=() i
  part=$(((size + 4) / 5))
  for i in 0 1 2 3 4; do
    local from=$((i * part)) to=$(((i + 1) * part - 1))
    [ "$to" -lt "$size" ] || to=$((size - 1))
    curl -sf -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" --aws-sigv4 "aws:amz:us-east-1:s3" --user "$AK:$SK" \
      -r "$from-$to" -o "$WORK/curl.$i" "http://$EP/bench/bench/obj.bin" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  [ "$sync" = sync ] && sync "$WORK"/curl.?
  return 0
}
# The tool's requests made by curl: one process, 5 MiB ranges, five at once.
curl_ranges() {
  local size="$1" range=5242880 i n from to
  n=$(((size + range - 1) / range))
  : >"$WORK/ranges.cfg"
  for ((i = 0; i < n; i++)); do
    from=$((i * range)); to=$((from + range - 1))
    [ "$to" -lt "$size" ] || to=$((size - 1))
    printf 'url = "http://%s/bench/bench/obj.bin"\nrange = %d-%d\noutput = "%s/range.%d"\n' "$EP" "$from" "$to" "$WORK" "$i"
    printf 'header = "x-amz-content-sha256: UNSIGNED-PAYLOAD"\naws-sigv4 = "aws:amz:us-east-1:s3"\nuser = "%s:%s"\nsilent\nfail\n' "$AK" "$SK"
    if [ "$i" -lt $((n - 1)) ]; then echo next; fi
  done >>"$WORK/ranges.cfg"
}
export -f curl5
export WORK AK SK EP

# One timed run: label, then the command. Appends "seconds peak-KiB".
declare -A RUNS
run() {
  local label="$1"; shift
  rm -f "$WORK"/*.out "$WORK"/curl.? "$WORK"/range.* 2>/dev/null || true
  /usr/bin/time -f "%e %M" -o "$WORK/t" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err" >&2; exit 1; }
  RUNS["$label"]+="$(cat "$WORK/t");"
}
up() {
  case "$1" in
    "tool up") run "$1" "$BENCH" --benchmark_filter=BM_Upload ;;
    "rclone up") run "$1" rclone copyto "$SRC" b:bench/bench/rclone.bin ;;
    "aws up") run "$1" "$AWS" --endpoint-url "http://$EP" s3 cp "$SRC" s3://bench/bench/aws.bin ;;
  esac
  # Only the objects read later stay in the store.
  rclone deletefile b:bench/bench/rclone.bin 2>/dev/null || true
  rclone deletefile b:bench/bench/aws.bin 2>/dev/null || true
}
down() {
  case "$1" in
    "tool down") run "$1" "$BENCH" --benchmark_filter=BM_Download ;;
    "rclone down") run "$1" rclone copyto b:bench/bench/obj.bin "$WORK/rclone.out" ;;
    "aws down") run "$1" "$AWS" --endpoint-url "http://$EP" s3 cp s3://bench/bench/obj.bin "$WORK/aws.out" ;;
    "curl5 down") run "$1" bash -c "curl5 $BYTES nosync" ;;
    "curl5+sync down") run "$1" bash -c "curl5 $BYTES sync" ;;
    "curl 5MiB down") run "$1" curl --parallel --parallel-max 5 -K "$WORK/ranges.cfg" ;;
  esac
}

# The object every download reads, stored once by another client.
rclone copyto "$SRC" b:bench/bench/obj.bin
UPS=("tool up" "rclone up" "aws up")
DOWNS=("tool down" "curl5 down" "curl5+sync down" "curl 5MiB down" "rclone down" "aws down")
curl_ranges "$BYTES"
case "${S3_BENCH_ONLY:-}" in
  up) DOWNS=() ;;
  down) UPS=() ;;
esac
for ((r = 0; r < ROUNDS; r++)); do
  for ((i = 0; i < ${#UPS[@]}; i++)); do up "${UPS[$(((i + r) % ${#UPS[@]}))]}"; done
  for ((i = 0; i < ${#DOWNS[@]}; i++)); do down "${DOWNS[$(((i + r) % ${#DOWNS[@]}))]}"; done
done
# What the tool downloaded and what it uploaded are the bytes sent.
if [ ${#DOWNS[@]} -gt 0 ]; then
  "$BENCH" --benchmark_filter=BM_Download >/dev/null 2>&1
  cmp "$SRC" "$WORK/tool.out"
  rm -f "$WORK/tool.out"
fi
if [ ${#UPS[@]} -gt 0 ]; then
  "$AWS" --endpoint-url "http://$EP" s3 cp s3://bench/bench/tool.tar.gz "$WORK/check.tgz" >/dev/null
  if [ "$BYTES" -ge 104857600 ]; then  # packed from this size on
    tar -xzOf "$WORK/check.tgz" | cmp - "$SRC"
  else
    cmp "$WORK/check.tgz" "$SRC"
  fi
  rm -f "$WORK/check.tgz"
fi

median() { tr ';' '\n' | awk 'NF' | sort -g | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'; }
mbs() { awk -v b="$BYTES" -v s="$1" 'BEGIN { printf "%.0f", (s > 0 ? b / s / 1e6 : 0) }'; }
declare -A MED
echo "server: $SERVER, $MIB MiB ($(basename "${S3_BENCH_SOURCE:-random}")), $ROUNDS rounds, files in $BASE"
echo "| run | MB/s per round | median MB/s | peak MiB |"
echo "|---|---|---|---|"
for k in "${UPS[@]}" "${DOWNS[@]}"; do
  per="" peak=0
  IFS=';' read -ra rs <<<"${RUNS[$k]}"
  for x in "${rs[@]}"; do
    read -r s m <<<"$x"
    per+="$(mbs "$s") "
    [ "$m" -gt "$peak" ] && peak="$m"
  done
  MED["$k"]="$(printf '%s\n' "${rs[@]}" | awk '{ print $1 }' | median)"
  echo "| $k | $per| $(mbs "${MED[$k]}") | $((peak / 1024)) |"
done
# Speed of the tool over a peer's: of the medians, and the median of the
# ratios within each round (the pairs that saw the same machine).
ratio() {
  local tool="$1" peer="$2" a b per="" i
  IFS=';' read -ra a <<<"${RUNS[$tool]}"
  IFS=';' read -ra b <<<"${RUNS[$peer]}"
  for ((i = 0; i < ${#a[@]}; i++)); do
    per+="$(awk -v x="${a[$i]%% *}" -v y="${b[$i]%% *}" 'BEGIN { printf "%.4f", y / x }');"
  done
  awk -v x="${MED[$tool]}" -v y="${MED[$peer]}" -v p="$(printf '%s' "$per" | median)" \
    'BEGIN { printf "%.2f (per round %.2f)", y / x, p }'
}
echo
if [ ${#UPS[@]} -gt 0 ]; then
  echo "tool upload / rclone upload:        $(ratio "tool up" "rclone up")"
  echo "tool upload / awscli upload:        $(ratio "tool up" "aws up")"
fi
if [ ${#DOWNS[@]} -gt 0 ]; then
  echo "tool download / rclone download:    $(ratio "tool down" "rclone down")"
  echo "tool download / five curls:         $(ratio "tool down" "curl5 down")"
  echo "tool download / five curls + sync:  $(ratio "tool down" "curl5+sync down")"
  echo "tool download / curl, 5 MiB ranges: $(ratio "tool down" "curl 5MiB down")"
fi
