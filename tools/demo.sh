#!/usr/bin/env bash
# The plugin's main job on this machine: builds the plugin, starts the
# project's test server with a small sample depot and user, makes a
# workspace folder, and runs the plugin there with a scripted host
# conversation (configuration, connect, login, get latest, status,
# checkout, changelists, incoming changes, submit, shutdown), printing each host line sent (">>") and each reply line received
# ("<<").  Works on a fresh Debian 12 machine as root; installs what is
# missing first.  JOBS sets the build's parallel jobs (default: all cores),
# e.g. JOBS=4 bash tools/demo.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

source "$root/tools/install_missing.sh"
install_missing cmake ninja-build g++ libssl-dev zlib1g-dev python3

build="$root/build-demo"
jobs=${JOBS:-$(nproc)}
echo "Building the plugin in $build with $jobs jobs (the first build takes a few minutes)..."
cmake -S "$root" -B "$build" -G Ninja -DVARNEL_TESTS=OFF >/dev/null
cmake --build "$build" --target varnel -j "$jobs"
echo "Built $build/Source/varnel."

# The conversation is tests/e2e/scripts/demo.host, which the test suite
# also checks line for line; the sample depot is tests/e2e/seeds/demo.json.
exec python3 "$root/tests/e2e/host_script.py" --show --plugin "$build/Source/varnel" \
  "${@:-$root/tests/e2e/scripts/demo.host}"
