#!/usr/bin/env bash
# Installs what is missing, builds Varnel and runs every test; then builds
# and runs every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer.  Works on a fresh Debian 12 machine as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

need=()
for p in cmake ninja-build g++ clang libssl-dev zlib1g-dev libgtest-dev libgmock-dev \
         python3 openssl gzip coreutils diffutils patch procps file; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

jobs=$(nproc)
run() {  # run <build-dir> <cmake-args...>
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600)
}

echo "=== build and test"
run "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "=== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVARNEL_SANITIZE=ON
