#!/usr/bin/env python3
"""zor diagnose as a whole process against the library's calls alone.

  zor:     `zor diagnose MODEL --json` (the information choice, the default),
           its output read and dropped;
  library: bench/library_calls.cpp in one process: the library loaded, and
           Init, getSize, getComponents_All, getTests_All and
           getStrategies_All 1, the calls zor makes for that answer.

The two run in turn, pair by pair, with TMPDIR a folder that holds 10 and
then 10,000 other entries, so the figures show whether zor's own work grows
with what else is in the temporary folder. Each figure is the median of the
runs; the ratio is the median of the pairs' ratios.

  python3 bench/diagnose_bench.py build/release/frontend/zor \\
      [--calls build/release/bench/zor_library_calls] [--model M] [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import List

ROOT = Path(__file__).resolve().parents[1]


def wall(argv: List[str], env: dict) -> float:
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("zor")
    parser.add_argument("--calls", default=str(ROOT / "build" / "release" / "bench" / "zor_library_calls"))
    parser.add_argument("--model", default=str(ROOT / "bench" / "models" / "random100.csv"))
    parser.add_argument("--runs", type=int, default=60)
    args = parser.parse_args()
    program = os.path.abspath(args.zor)
    model = os.path.abspath(args.model)
    library = str(Path(program).parent / "libZOR_BBN_dll.so")
    print(f"model {args.model}, {args.runs} runs of each, in turn; {os.cpu_count()} processors")
    for entries in (10, 10000):
        with tempfile.TemporaryDirectory() as folder:
            for i in range(entries):
                (Path(folder) / f"other-{i:05d}").touch()
            env = dict(os.environ, TMPDIR=folder)
            zor = [program, "diagnose", model, "--json"]
            calls = [args.calls, library, os.path.join(folder, "lib"), f"Init={model}", "getSize",
                     "getComponents_All", "getTests_All", "getStrategies_All=1"]
            wall(zor, env)
            wall(calls, env)  # warm-up of each
            a: List[float] = []
            b: List[float] = []
            for _ in range(args.runs):
                a.append(wall(zor, env))
                b.append(wall(calls, env))
            left = sorted(os.listdir(folder))
            assert len(left) == entries + 1, f"zor left {len(left) - entries - 1} entries behind"
        ratio = statistics.median(x / y for x, y in zip(a, b))
        print(f"{entries:>6} other entries: zor diagnose {statistics.median(a) * 1000:7.3f} ms, "
              f"library's calls {statistics.median(b) * 1000:7.3f} ms, "
              f"zor / library {ratio:.2f} (goal: at most 1.5)")


if __name__ == "__main__":
    sys.exit(main())
