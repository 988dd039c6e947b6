#!/usr/bin/env bash
# Repairs compared (bench/repair_compare.cpp): today's policy, the repair
# rule, the rule choosing among the tests that pay on their own and the
# greedy one-step rule against the exact optimum on 50 random
# small models, then paired over 1600 sessions on noisy32 and random100 with
# their test costs, their replacement costs (bench/models/*.repairs.csv) and
# the check at the median test cost; the rule against today's policy on
# noisy32 with ten other draws of its replacement costs; then the repair
# rule's decision time on random100. Usage: bench/repairs.sh [BUILD] (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
"$build/bench/zor_repair_compare" small 50 31
echo
for model in noisy32 random100; do
  "$build/bench/zor_repair_compare" model "bench/models/$model.csv" "bench/models/$model.costs.csv" \
    "bench/models/$model.repairs.csv" 1600 31
  echo
done
# How much of noisy32's saving comes with the replacement costs drawn: ten
# other draws from the same distribution.
"$build/bench/zor_repair_compare" draws bench/models/noisy32.csv bench/models/noisy32.costs.csv 10 1600 31
echo
"$build/bench/zor_repair_bench"
