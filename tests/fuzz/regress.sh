#!/usr/bin/env bash
# The regression check of one fuzz target: every input of its corpus, then a
# fixed number of further inputs from a fixed seed. New inputs go to a
# scratch folder, never into the checked-in corpus; a crash is written to
# the working folder (crash-*, timeout-*, oom-*) and fails the check.
#   regress.sh <fuzz binary> <corpus> <runs> [libFuzzer flags...]
set -euo pipefail
bin="$1" corpus="$2" runs="$3"
shift 3
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
# -timeout stops an input that runs for ever (a hang is a fault); it is no
# measure of speed.
"$bin" -seed=1 -runs="$runs" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
  "$@" "$scratch" "$corpus"
