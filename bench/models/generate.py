#!/usr/bin/env python3
"""Writes the benchmark models of zor evaluate --compare into this folder.

Each model is a model text file (header of test names, then one line per
component: name, a-priori value, one entry per test in ten-thousandths, the
probability that the test passes when that component is the faulty one) and
a costs file (one "test,cost" a line) whose costs differ by up to 50 times,
and a repair-costs file (one "component,cost" a line): each component's
replacement cost is m times the median test cost, m log-uniform from 1 to 20
and drawn from its own seed (2000 + the model's place in MODELS), so the
models and test costs are those of the seeds 1000 + place as before. The
numbers come from fixed seeds, so running the script again writes the same
files.  Usage: bench/models/generate.py [FOLDER]
"""
import os
import random
import statistics
import sys

APRIORI = 100


def write_model(folder, name, tests, rows, rng):
    with open(os.path.join(folder, name + ".csv"), "w", newline="\n") as f:
        f.write(",".join(tests) + "\n")
        for comp, entries in rows:
            f.write(",".join([comp, str(APRIORI)] + [str(e) for e in entries]) + "\n")
    costs = []
    with open(os.path.join(folder, name + ".costs.csv"), "w", newline="\n") as f:
        for t in tests:
            # log-uniform from 1 to 50, to one decimal
            cost = round(50 ** rng.random(), 1)
            f.write("%s,%s\n" % (t, max(cost, 1.0)))
            costs.append(max(cost, 1.0))
    return costs


def write_repairs(folder, name, rows, test_costs, rng):
    median = statistics.median(test_costs)
    with open(os.path.join(folder, name + ".repairs.csv"), "w", newline="\n") as f:
        f.write("component,cost\n")
        for comp, _ in rows:
            # log-uniform from 1 to 20 times the median test cost, to one decimal
            f.write("%s,%s\n" % (comp, round(median * 20 ** rng.random(), 1)))


def names(prefix, n):
    width = len(str(n))
    return ["%s%0*d" % (prefix, width, i + 1) for i in range(n)]


def diagonal(rng):
    """16 components, 16 tests; test i fails for component i only, surely."""
    n = 16
    comps = names("C", n)
    rows = [(comps[c], [0 if t == c else 10000 for t in range(n)]) for c in range(n)]
    return names("T", n), rows


def binary_split(rng):
    """64 components; test k fails exactly for the components whose bit k is
    set (six tests halve the suspects), plus eight tests that fail for three
    quarters of the components (more likely to fail, less informative)."""
    n = 64
    comps = names("C", n)
    tests = ["B%d" % k for k in range(6)] + names("W", 8)
    rows = []
    for c in range(n):
        entries = [0 if (c >> k) & 1 else 10000 for k in range(6)]
        for w in range(8):
            entries.append(10000 if (c + 8 * w) % 64 < 16 else 0)
        rows.append((comps[c], entries))
    return tests, rows


def random_model(rng):
    """100 components, 100 tests; about one entry in six makes the test
    likely to fail (0 to 3000), the others pass surely or nearly."""
    n = 100
    comps = names("C", n)
    rows = []
    for c in range(n):
        entries = []
        for t in range(n):
            if rng.random() < 1 / 6:
                entries.append(rng.randrange(0, 31) * 100)
            else:
                entries.append(rng.choice([10000, 10000, 10000, 9800]))
        rows.append((comps[c], entries))
    return names("T", n), rows


def ambiguity(rng):
    """60 components in 20 groups of three identical rows, 30 tests."""
    groups, size, n_tests = 20, 3, 30
    rows = []
    for g in range(groups):
        entries = [rng.choice([0, 500, 10000, 10000, 10000]) for _ in range(n_tests)]
        for m in range(size):
            rows.append(("G%02d%s" % (g + 1, "abc"[m]), entries))
    return names("T", n_tests), rows


def pairs(rng):
    """12 pairs of identical rows and, beside each pair, two unlikely
    look-alikes: rows equal to the pair's but for two tests the pair passes
    surely, which the look-alike fails with probability 0.9. 30 tests that
    fail or pass surely otherwise: 48 components."""
    n_pairs, n_tests = 12, 30
    rows = []
    for g in range(n_pairs):
        entries = [rng.choice([0, 10000, 10000]) for _ in range(n_tests)]
        for m in "ab":
            rows.append(("P%02d%s" % (g + 1, m), entries))
        passing = [t for t in range(n_tests) if entries[t] == 10000]
        for m in "xy":
            alike = list(entries)
            for t in rng.sample(passing, 2):
                alike[t] = 1000
            rows.append(("P%02d%s" % (g + 1, m), alike))
    return names("T", n_tests), rows


def noisy(rng):
    """32 components, 24 tests; entries near 500 (likely to fail) and 9500
    (likely to pass) instead of 0 and 10000."""
    n, n_tests = 32, 24
    comps = names("C", n)
    rows = []
    for c in range(n):
        entries = [rng.choice([500, 9500, 9500]) + rng.randrange(-200, 201) for _ in range(n_tests)]
        rows.append((comps[c], entries))
    return names("T", n_tests), rows


def lookalike(rng, n_pairs=5, n_own=10, n_tests=40):
    """20 components, 40 tests (entries 500 to 9500): 5 pairs whose second
    row is the first's moved by 200 (0.02) on 80 % of the tests, and 10 rows
    of their own. The pairs' members are told apart only weakly."""
    rows = []
    for g in range(n_pairs):
        base = [rng.randrange(5, 96) * 100 for _ in range(n_tests)]
        alike = [e + rng.choice([-200, 200]) if rng.random() < 0.8 else e for e in base]
        rows.append(("L%02da" % (g + 1), base))
        rows.append(("L%02db" % (g + 1), alike))
    for c in range(n_own):
        rows.append(("C%02d" % (c + 1), [rng.randrange(5, 96) * 100 for _ in range(n_tests)]))
    return names("T", n_tests), rows


def lookalike40(rng):
    """lookalike's kind at twice the size: 40 components, 40 tests, 10 pairs
    0.02 apart on 80 % of the tests and 20 rows of their own."""
    return lookalike(rng, n_pairs=10, n_own=20)


def twins(rng):
    """10 pairs of identical rows, each with a look-alike that differs from
    it by 0.01 on one test the pair passes surely (9900 for 10000), and 30
    tests that fail or pass surely otherwise: 30 components."""
    n_pairs, n_tests = 10, 30
    rows = []
    for g in range(n_pairs):
        entries = [rng.choice([0, 10000, 10000]) for _ in range(n_tests)]
        for m in "ab":
            rows.append(("W%02d%s" % (g + 1, m), entries))
        alike = list(entries)
        alike[rng.choice([t for t in range(n_tests) if entries[t] == 10000])] = 9900
        rows.append(("W%02dx" % (g + 1), alike))
    return names("T", n_tests), rows


# Each model's numbers come from random.Random(1000 + its place here):
# lookalike20 from seed 1006, twins30 from seed 1007, lookalike40 from seed
# 1008.
MODELS = [("diagonal16", diagonal), ("binary64", binary_split), ("random100", random_model),
          ("ambiguity60", ambiguity), ("noisy32", noisy), ("pairs48", pairs),
          ("lookalike20", lookalike), ("twins30", twins), ("lookalike40", lookalike40)]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for i, (name, make) in enumerate(MODELS):
        rng = random.Random(1000 + i)
        tests, rows = make(rng)
        test_costs = write_model(folder, name, tests, rows, rng)
        write_repairs(folder, name, rows, test_costs, random.Random(2000 + i))


if __name__ == "__main__":
    main()
