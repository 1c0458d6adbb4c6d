#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given
# number of seconds (default 60), growing its corpus in a scratch folder.
#   fuzz/run.sh [seconds] [target...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
secs=${1:-60}; shift || true
build=$root/build-fuzz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVARNEL_FUZZ=ON >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/*_fuzz.cc; do targets+=("$(basename "$f" .cc)"); done
fi
cmake --build "$build" --target "${targets[@]}"
for t in "${targets[@]}"; do
  work=$build/corpus-$t
  mkdir -p "$work"
  echo "== $t for ${secs}s"
  "$build/fuzz/$t" -max_total_time="$secs" -print_final_stats=1 "$work" "$here/corpus/$t"
done
