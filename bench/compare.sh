#!/usr/bin/env bash
# zor evaluate --compare on every model of bench/models/ with its costs file:
# strategy 1, strategy 3 and the information choice, each without and with
# the costs, on the same sessions. Usage: bench/compare.sh [ZOR] [RUNS...]
# RUNS are the runs per component for diagonal16, binary64, random100,
# ambiguity60 and noisy32 (default 10 10 2 10 20; strategy 3 is slow on the
# 100x100 model). Each run starts from its own state of the library's
# stream, so the standard errors printed cover the library's noise too;
# from 10 runs on they are taken over the runs. The pages (--html) go to
# build/compare/.
set -euo pipefail
cd "$(dirname "$0")/.."
zor="${1:-build/release/frontend/zor}"
shift || true
runs=("${@:-10 10 2 10 20}")
read -r -a runs <<< "${runs[*]}"
mkdir -p build/compare
i=0
for model in diagonal16 binary64 random100 ambiguity60 noisy32; do
  start=$(date +%s)
  "$zor" evaluate "bench/models/$model.csv" --compare --costs "bench/models/$model.costs.csv" \
    --runs "${runs[$i]}" --html "build/compare/$model.html"
  echo "($(($(date +%s) - start)) s)"
  echo
  i=$((i + 1))
done
