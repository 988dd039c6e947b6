#!/usr/bin/env bash
# Whether zor evaluate's standard errors are the noise of its figures: over
# 40 seeds of a model whose answers are drawn (4 runs per component), the
# spread of the group isolation rate and of the mean tests against the root
# mean square of the standard errors printed; a ratio within 1 +- 0.2 holds.
# Usage: bench/evaluate_calibration.sh [ZOR] [RUNS] [SEEDS]
# (ZOR defaults to build/release/frontend/zor.)
set -euo pipefail
cd "$(dirname "$0")/.."
zor="${1:-build/release/frontend/zor}"
runs="${2:-4}"
seeds="${3:-40}"
work="$(mktemp -d "${TMPDIR:-/tmp}/zor-calibration.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cat > "$work/noisy.csv" <<'MODEL'
T1,T2,T3,T4,T5,T6,T7,T8
A,1,1500,9000,8500,2000,9000,8000,1500,9000
B,1,9000,1500,8500,9000,2000,9000,8500,1500
C,1,8500,9000,1500,9000,8500,2000,9000,8500
D,1,2000,8500,9000,1500,9000,9000,2000,9000
E,1,9000,9000,9000,9000,1500,1500,9000,9000
MODEL
for seed in $(seq 1 "$seeds"); do
  "$zor" evaluate "$work/noisy.csv" --json --runs "$runs" --seed "$seed" > "$work/$seed.json"
done
python3 - "$work" "$seeds" <<'PY'
import json, math, sys
work, seeds = sys.argv[1], int(sys.argv[2])
figures = {"group isolation rate": ("group_isolation_rate", "group_isolation_rate_se"),
           "mean tests": (("tests", "mean"), ("tests", "mean_se"))}
def get(m, key):
    return m[key[0]][key[1]] if isinstance(key, tuple) else m[key]
ms = [json.load(open(f"{work}/{s}.json"))["measures"] for s in range(1, seeds + 1)]
bad = False
for name, (value, se) in figures.items():
    v = [get(m, value) for m in ms]
    e = [get(m, se) for m in ms]
    mean = sum(v) / len(v)
    spread = math.sqrt(sum((x - mean) ** 2 for x in v) / (len(v) - 1))
    rms = math.sqrt(sum(x * x for x in e) / len(e))
    ratio = rms / spread if spread > 0 else float("inf")
    ok = abs(ratio - 1) <= 0.2
    bad = bad or not ok
    print(f"  {name:22} spread {spread:.4f}  rms SE {rms:.4f}  ratio {ratio:.3f}  {'ok' if ok else 'OFF'}")
sys.exit(1 if bad else 0)
PY
