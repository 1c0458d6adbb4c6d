#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs every one, printing each result
# beside its baseline as a ratio.  Not part of the test command.
#   bench/run.sh [name-filter]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build-bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVARNEL_BENCH=ON -DVARNEL_TESTS=OFF >/dev/null
cmake --build "$build"
filter=${1:-}
for src in "$here"/*_bench.cc; do
  name=$(basename "$src" .cc)
  [[ -n "$filter" && "$name" != *"$filter"* ]] && continue
  echo "== $name"
  "$build/bench/$name" | grep '^RESULT' || true
done
