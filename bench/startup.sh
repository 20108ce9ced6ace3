#!/usr/bin/env bash
# Whole-process start-up of the tool beside /bin/true as the floor.
# Usage: bench/startup.sh [path/to/tallowin-cli]   (default build/cmd/tallowin-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
TOOL="${1:-build/cmd/tallowin-cli}"
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
hyperfine --warmup 20 --runs 200 -N \
  --export-markdown /dev/stdout \
  '/bin/true' \
  "$TOOL tree" \
  "$TOOL --help"
