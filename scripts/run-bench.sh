#!/usr/bin/env bash
# Runs every benchmark binary of the build; each prints its own figures.
set -euo pipefail
build_dir=${1:-build}
shopt -s nullglob
benches=("$build_dir"/bench/*)
if [ ${#benches[@]} -eq 0 ]; then
  echo "No benchmarks are built yet."
  exit 0
fi
for b in "${benches[@]}"; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
