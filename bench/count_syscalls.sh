#!/usr/bin/env bash
# System calls per operation (per file; per move for the move line) of one
# line of the sync benchmark, counted with strace -c over the client
# process alone (without -f: the stand-in and the first sync of an update
# or a move run in child processes), as the difference between a run of
# N2 files and one of N1, which cancels the start-up.  The benchmark runs
# each line three times, so the difference is divided by 3 * (N2 - N1).
# Prints the total and then each call that changes with the files.
#   bench/count_syscalls.sh BUILD_DIR LINE [N1 N2]     (default 2000 4000)
#   LINE: plain, confined, deep, update, move, update-links, update-chain,
#         update-twonames, delete (see bench/clientsync_bench.cc)
set -euo pipefail
if [[ $# -ne 2 && $# -ne 4 ]]; then
  echo "usage: $0 BUILD_DIR LINE [N1 N2]" >&2
  exit 2
fi
build=$1 line=$2 n1=${3:-2000} n2=${4:-4000}
runs=3  # the runs of a line in clientsync_bench.cc
bin=$build/bench/clientsync_bench
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 1; }
[[ -x $bin ]] || { echo "no $bin (build with -DVARNEL_BENCH=ON)" >&2; exit 1; }
(( n2 > n1 )) || { echo "N2 must be larger than N1" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for n in "$n1" "$n2"; do
  strace -c -o "$out/$n" "$bin" "$n" 0 1 1 "$line" >/dev/null
done
# strace -c rows: % time, seconds, usecs/call, calls, [errors], name.
awk -v n1="$n1" -v n2="$n2" -v runs="$runs" -v line="$line" '
  FNR == 1 { file++ }
  $1 ~ /^[0-9.]+$/ && NF >= 5 { calls[file, $NF] = $4; names[$NF] = 1 }
  END {
    d = runs * (n2 - n1)
    printf "%s: %.2f system calls per %s (%d against %d files, %d runs)\n", line,
           (calls[2, "total"] - calls[1, "total"]) / d, line == "move" ? "move" : line == "delete" ? "delete" : "file", n2, n1, runs
    for (s in names) {
      if (s == "total") continue
      x = (calls[2, s] - calls[1, s]) / d
      if (x > 0.005 || x < -0.005) printf "  %-16s %.2f\n", s, x
    }
  }' "$out/$n1" "$out/$n2" | { read -r head; echo "$head"; sort -k2,2nr; }
