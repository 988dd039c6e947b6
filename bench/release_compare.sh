#!/usr/bin/env bash
# Times one call of the library beside the same call of other builds of it
# (an older release, main before a change), through the exported calls and
# call files only (bench/call_driver.cpp), taking turns A B C A B C ... so
# that a machine whose speed drifts slows each alike. Prints each library's
# median over the rounds of its per-call median, and its ratio to the first.
#
#   bench/release_compare.sh CALL COUNT ROUNDS MODEL LIBRARY...
#
# CALL: update, strategy3 or init (see call_driver.cpp); COUNT calls per
# round. Put environment settings before the command (ZOR_THREADS=1 ...) or
# taskset in front of it; they apply to every library alike.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
driver="${ZOR_CALL_DRIVER:-$here/build/release/bench/zor_call_driver}"
if [ $# -lt 5 ]; then
  echo "usage: $0 update|strategy3|init COUNT ROUNDS MODEL LIBRARY..." >&2
  exit 2
fi
call=$1 count=$2 rounds=$3 model=$4
shift 4
libraries=("$@")
declare -A times
for ((r = 0; r < rounds; r++)); do
  for lib in "${libraries[@]}"; do
    line=$("$driver" "$lib" "$model" "$call" "$count")
    median=$(sed -E 's/.*median ([0-9.]+) ms.*/\1/' <<< "$line")
    cpu=$(sed -E 's/.*cpu ([0-9.]+) ms.*/\1/' <<< "$line")
    times[$lib]+="$median "
    times[$lib,cpu]+="$cpu "
  done
done
median_of() { tr ' ' '\n' <<< "$1" | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
first=""
for lib in "${libraries[@]}"; do
  m=$(median_of "${times[$lib]}")
  c=$(median_of "${times[$lib,cpu]}")
  [ -z "$first" ] && first=$m
  printf '%-60s %s: %8.3f ms a call, cpu %8.3f ms, first/this %6.2fx\n' "$lib" "$call" "$m" "$c" \
    "$(awk -v a="$first" -v b="$m" 'BEGIN {print a / b}')"
done
