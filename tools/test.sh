#!/usr/bin/env bash
# Installs what is missing, builds Varnel and runs every test; then builds
# with clang and runs every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang's also checks loads of enumeration and
# bool values, which GCC's does not).  Works on a fresh Debian 12 machine
# as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

source "$root/tools/install_missing.sh"
install_missing cmake ninja-build g++ clang libssl-dev zlib1g-dev libgtest-dev libgmock-dev \
         python3 openssl gzip coreutils diffutils patch procps file

jobs=$(nproc)
run() {  # run <build-dir> <cmake-args...>
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600)
}

echo "=== build and test"
run "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "=== build with clang and test under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
asan=$root/build-asan
# A build folder configured with another compiler starts afresh.
if [ -f "$asan/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$asan/CMakeCache.txt"; then
  rm -rf "$asan/CMakeCache.txt" "$asan/CMakeFiles"
fi
run "$asan" -DCMAKE_BUILD_TYPE=Debug -DVARNEL_SANITIZE=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
