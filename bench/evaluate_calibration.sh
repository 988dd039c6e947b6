#!/usr/bin/env bash
# Whether zor evaluate's standard errors are the noise of its figures: over
# SEEDS seeds, the spread of each figure against the root mean square of the
# standard errors printed; a ratio within 0.8 to 1.25 holds.
#
# Without MODEL: a small model whose answers are drawn (RUNS runs per
# component), its group isolation rate and mean tests. With MODEL, the same
# for that model; with --compare also each rule's paired difference from the
# default choice (isolation and tests), the figures the issue of a z rests on.
# Usage: bench/evaluate_calibration.sh [ZOR] [RUNS] [SEEDS] [MODEL] [--compare]
# (ZOR defaults to build/release/frontend/zor, RUNS to 4, SEEDS to 40.)
set -euo pipefail
cd "$(dirname "$0")/.."
zor="${1:-build/release/frontend/zor}"
runs="${2:-4}"
seeds="${3:-40}"
model="${4:-}"
compare="${5:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/zor-calibration.XXXXXX")"
trap 'rm -rf "$work"' EXIT
if [ -z "$model" ]; then
  model="$work/noisy.csv"
  cat > "$model" <<'MODEL'
T1,T2,T3,T4,T5,T6,T7,T8
A,1,1500,9000,8500,2000,9000,8000,1500,9000
B,1,9000,1500,8500,9000,2000,9000,8500,1500
C,1,8500,9000,1500,9000,8500,2000,9000,8500
D,1,2000,8500,9000,1500,9000,9000,2000,9000
E,1,9000,9000,9000,9000,1500,1500,9000,9000
MODEL
fi
for seed in $(seq 1 "$seeds"); do
  "$zor" evaluate "$model" --json --runs "$runs" --seed "$seed" $compare > "$work/$seed.json" 2>/dev/null
done
python3 - "$work" "$seeds" <<'PY'
import json, math, sys
work, seeds = sys.argv[1], int(sys.argv[2])
reports = [json.load(open(f"{work}/{s}.json")) for s in range(1, seeds + 1)]
figures = {}  # name -> list of (value, se) over the seeds
def add(name, value, se):
    figures.setdefault(name, []).append((value, se))
for rep in reports:
    for m in rep.get("comparison") or [rep["measures"]]:
        rule = m.get("rule", "")
        add(f"{rule} group isolation rate".strip(), m["group_isolation_rate"], m["group_isolation_rate_se"])
        add(f"{rule} mean tests".strip(), m["tests"]["mean"], m["tests"]["mean_se"])
        d = m.get("difference")
        if d:
            for key, what in (("group_isolation_rate", "isolated"), ("tests_mean", "tests")):
                add(f"{rule} - {m['against']} {what}", d[key]["difference"], d[key]["se"])
bad = False
for name, pairs in figures.items():
    v = [x for x, _ in pairs]
    e = [s for _, s in pairs]
    mean = sum(v) / len(v)
    spread = math.sqrt(sum((x - mean) ** 2 for x in v) / (len(v) - 1))
    rms = math.sqrt(sum(x * x for x in e) / len(e))
    if spread == 0 and rms == 0:
        print(f"  {name:36} no noise")
        continue
    ratio = rms / spread if spread > 0 else float("inf")
    ok = 0.8 <= ratio <= 1.25
    bad = bad or not ok
    print(f"  {name:36} spread {spread:.4f}  rms SE {rms:.4f}  ratio {ratio:.3f}  {'ok' if ok else 'OFF'}")
sys.exit(1 if bad else 0)
PY
