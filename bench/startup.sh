#!/usr/bin/env bash
# Whole-process start-up of the tool beside two floors, in one run: /bin/true
# (the dynamic loader and libc) and a static hello (no loader at all). Each
# round runs every command once, in turn; the table gives the median and the
# lowest wall time, the median's multiple of /bin/true's and the page faults.
# Usage: bench/startup.sh [path/to/tallowin-cli]   (default build/cmd/tallowin-cli)
#        RUNS (default 300) and WARMUP (default 30) rounds.
# startup-runs and static-hello come from the build folder of the tool, or
# from BENCH_BIN (ninja startup-runs static-hello).
set -euo pipefail
cd "$(dirname "$0")/.."
TOOL="$(realpath "${1:-build/cmd/tallowin-cli}")"
BIN="${BENCH_BIN:-$(dirname "$(dirname "$TOOL")")/bench}"
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
"$BIN/startup-runs" --runs "${RUNS:-300}" --warmup "${WARMUP:-30}" \
  /bin/true \
  "$BIN/static-hello" \
  "$TOOL tree" \
  "$TOOL --help"
