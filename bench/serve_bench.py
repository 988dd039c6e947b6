#!/usr/bin/env python3
"""One record plus state on a 100x100 model, three ways:

  package:  zor.Session.record() then .state(), through zor serve;
  library:  the library's own calls for that step, made here through ctypes
            and the call files (addEvidences, then getComponents_All,
            getTests_All and getStrategies_All: what serve asks after a
            record), so the difference to the package is what the protocol,
            the decision rules and the JSON add;
  diagnose: one `zor diagnose MODEL --fail TEST --json` process per step.

Each way is timed over the same step (the first recommended test failed),
taken back untimed between repetitions; the package's and the library's
steps run in turn, pair by pair.

  python3 bench/serve_bench.py build/release/frontend/zor [--model M] [--repeat N]
"""

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, List

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))
import zor  # noqa: E402

EXCHANGE = "C:/TempZORTool"  # the build's default exchange directory, relative on POSIX


class Library:
    """The reasoner library driven through its call files, as any program does."""

    def __init__(self, path: Path, folder: Path) -> None:
        self.dll = ctypes.CDLL(str(path))
        self.folder = folder / EXCHANGE
        self.folder.mkdir(parents=True)

    def call(self, name: str, line: str) -> str:
        (self.folder / f"ZOR_BBN_Library_{name}_input.txt").write_text(line)
        status = getattr(self.dll, f"ZOR_BBN_Library_{name}")()
        text = (self.folder / f"ZOR_BBN_Library_{name}_output.txt").read_text()
        if status != 0:
            raise RuntimeError(f"{name} answered {status}: {text}")
        return text


def timed(step: Callable[[], None], undo: Callable[[], None], repeat: int) -> List[float]:
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        step()
        times.append(time.perf_counter() - start)
        undo()
    return times


def show(name: str, times: List[float]) -> float:
    median = statistics.median(times) * 1000
    print(f"{name:<10} median {median:8.3f} ms   min {min(times) * 1000:8.3f} ms   "
          f"max {max(times) * 1000:8.3f} ms   ({len(times)} steps)")
    return median


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("zor")
    parser.add_argument("--model", default=str(ROOT / "bench" / "models" / "random100.csv"))
    parser.add_argument("--repeat", type=int, default=50)
    args = parser.parse_args()
    program = os.path.abspath(args.zor)
    model = os.path.abspath(args.model)
    library = Path(program).parent / "libZOR_BBN_dll.so"

    # The package's step and the library's alone, in turn, pair by pair, so
    # that a machine whose speed drifts moves both alike.
    package: List[float] = []
    engine: List[float] = []
    here = os.getcwd()
    with zor.Session(model, zor=program) as s, tempfile.TemporaryDirectory() as folder:
        test = s.state().recommended
        assert test is not None
        name, index = test.test, test.index
        os.chdir(folder)
        try:
            lib = Library(library, Path(folder))
            lib.call("Init", model)

            def step() -> None:
                lib.call("addEvidences", f"F:{index}")
                lib.call("getComponents_All", "")
                lib.call("getTests_All", "")
                lib.call("getStrategies_All", "1")

            def undo() -> None:
                lib.call("removeEvidences", str(index))
                lib.call("addEvidences", "")

            for _ in range(args.repeat):
                package += timed(lambda: (s.record(name, "fail"), s.state()) and None,
                                 lambda: s.undo(name) and None, 1)
                engine += timed(step, undo, 1)
            lib.call("Finalize", "")
        finally:
            os.chdir(here)

    diagnose = timed(lambda: subprocess.run([program, "diagnose", model, "--fail", name, "--json"],
                                            check=True, stdout=subprocess.DEVNULL) and None,
                     lambda: None, max(10, args.repeat // 5))

    print(f"model {args.model}, step: {name} failed")
    p = show("package", package)
    e = show("library", engine)
    d = show("diagnose", diagnose)
    pairs = statistics.median(a - b for a, b in zip(package, engine)) * 1000
    print(f"package - library: {p - e:.3f} ms; median of the pairs' differences {pairs:.3f} ms "
          f"(goal: at most 1 ms)")
    print(f"diagnose / package: {d / p:.1f}x (goal: at least 20x)")


if __name__ == "__main__":
    main()
