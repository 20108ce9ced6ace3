#!/usr/bin/env bash
# Instructions of a whole start-up under callgrind, beside /bin/true: `tree`,
# `--help`, and `robot --help`, which registers every schema before printing
# (any command but the few that skip the schemas does). Instruction counts
# repeat from run to run, unlike wall times on a shared machine.
# Usage: bench/startup_callgrind.sh [path/to/tallowin-cli]
#        (default build/cmd/tallowin-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
TOOL="$(realpath "${1:-build/cmd/tallowin-cli}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"

count() {
  local out="$work/callgrind.out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1 || true
  # The summary line holds the total of the first event (instructions).
  awk '/^summary:/ { print $2 }' "$out"
  rm -f "$out"
}

printf '| command | instructions |\n|---|---:|\n'
printf '| /bin/true | %s |\n' "$(count /bin/true)"
printf '| tallowin-cli tree | %s |\n' "$(count "$TOOL" tree)"
printf '| tallowin-cli --help | %s |\n' "$(count "$TOOL" --help)"
printf '| tallowin-cli robot --help | %s |\n' "$(count "$TOOL" robot --help)"
