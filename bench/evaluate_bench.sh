#!/usr/bin/env bash
# How long zor evaluate takes on the 100x100 benchmark model with strategy 1
# and 20 runs per component (2000 sessions), for 1, 2, 4, 8 and all worker
# processes. Usage: bench/evaluate_bench.sh [ZOR] [MODEL]
# (ZOR defaults to build/release/frontend/zor.)
set -euo pipefail
cd "$(dirname "$0")/.."
zor="${1:-build/release/frontend/zor}"
model="${2:-bench/models/random100.csv}"
all="$(nproc)"
echo "zor evaluate $model --choose score --strategy 1 --runs 20 ($(nproc) processors, $(git rev-parse --short HEAD 2>/dev/null || echo unknown))"
reference=""
for jobs in 1 2 4 8 "$all"; do
  start=$(date +%s.%N)
  out="$("$zor" evaluate "$model" --choose score --strategy 1 --runs 20 --jobs "$jobs" --json)"
  end=$(date +%s.%N)
  digest="$(printf "%s\n" "$out" | sha256sum | cut -c1-12)"
  [ -z "$reference" ] && reference="$digest"
  same=$([ "$digest" = "$reference" ] && echo "same report" || echo "REPORT DIFFERS")
  printf '  --jobs %-3s %8.1f s   %s (%s)\n' "$jobs" "$(echo "$end - $start" | bc)" "$same" "$digest"
done
