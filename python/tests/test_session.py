"""The package against zor's own commands: a whole session through
zor.Session against zor session fed the same answers, the state after N
records against zor diagnose --json, the errors it raises, a server killed
mid-request, and evaluate()."""

import json
import os
import signal
import subprocess
import threading
from pathlib import Path
from typing import Any, Dict, Iterator, List

import pytest

import zor
from conftest import (EXAMPLE, RANDOM100, ROOT, answer, read_model, validate_log,
                      zor_program)


@pytest.fixture
def log(tmp_path: Path) -> Iterator[Path]:
    """A --log for the session; every response it records is checked
    against the schema when the test ends."""
    path = tmp_path / "serve.log"
    yield path
    if path.exists():
        validate_log(path)


def run_session_command(model: Path, answers: List[str], choose: str,
                        confirm: bool = True) -> Dict[str, Any]:
    out = subprocess.run([zor_program(), "session", str(model), "--json", "--choose", choose]
                         + ([] if confirm else ["--no-confirm"]),
                         input="\n".join(answers) + "\n", capture_output=True, text=True)
    summary: Dict[str, Any] = json.loads(out.stdout)
    assert out.returncode == summary["exit_code"]
    return summary


# (model, the faulty component by index, choice, a confirming test first)
SESSIONS = [(EXAMPLE, 1, "info", True), (EXAMPLE, 2, "score", True), (RANDOM100, 17, "info", True),
            (RANDOM100, 64, "score", True), (EXAMPLE, 1, "info", False), (RANDOM100, 17, "info", False)]


@pytest.mark.parametrize("model,faulty,choose,confirm", SESSIONS,
                         ids=[f"{m.stem}-{f}-{c}-{'confirm' if k else 'no-confirm'}"
                              for m, f, c, k in SESSIONS])
def test_a_whole_session_matches_zor_session(model: Path, faulty: int, choose: str, confirm: bool,
                                             log: Path) -> None:
    matrix = read_model(model)
    answers: List[str] = []
    with zor.Session(model, choose=choose, confirm=confirm, zor=zor_program(), log=log) as s:
        state = s.state()
        while state.verdict == "recommend":
            assert state.recommended is not None
            outcome = answer(matrix, faulty, state.recommended.test)
            answers.append(outcome[0])
            state = s.record(state.recommended.test, outcome)
    summary = run_session_command(model, answers, choose, confirm)
    assert state.conclusion is not None
    assert summary["outcome"] == state.conclusion.kind
    if state.conclusion.kind == "component":
        assert summary["component"] == {"name": state.conclusion.members[0],
                                        "fault": state.conclusion.fault}
    else:
        assert summary["group"] == {"members": list(state.conclusion.members),
                                    "identical_rows": state.conclusion.identical_rows,
                                    "fault": state.conclusion.fault}
    assert summary["path"] == [{"test": p.test, "index": p.index, "number": p.index + 1,
                                "answer": p.answer, "chosen": p.chosen, "cost": p.cost}
                               for p in state.path]
    assert summary["cost"] == state.cost
    # The same engine runs in the same order: the same figures to the digit.
    # The session's JSON holds every suspect with a fault probability above 0.
    assert summary["suspects"] == [{"name": c.name, "fault": c.fault, "rank": c.rank,
                                    "tied": c.tied} for c in state.suspects if c.fault > 0]


def diagnose_json(model: Path, passed: List[str], failed: List[str]) -> Dict[str, Any]:
    args = [zor_program(), "diagnose", str(model), "--json"]
    for option, tests in (("--pass", passed), ("--fail", failed)):
        for t in tests:
            args += [option, t]
    out = subprocess.run(args, capture_output=True, text=True)
    result: Dict[str, Any] = json.loads(out.stdout)
    return result


# What the state adds to diagnose's object: the session's own view of the
# evidence, which diagnose has not.
STATE_ONLY = {"protocol", "rule", "skipped", "path", "cost"}


@pytest.mark.parametrize("model,outcomes", [
    (EXAMPLE, [("T2", "fail"), ("T1", "pass")]),
    (RANDOM100, [("T086", "fail"), ("T003", "pass"), ("T050", "pass"), ("T071", "fail")]),
], ids=["example", "random100"])
def test_state_after_n_records_equals_diagnose(model: Path, outcomes: List[Any],
                                               log: Path) -> None:
    passed = [t for t, o in outcomes if o == "pass"]
    failed = [t for t, o in outcomes if o == "fail"]
    expected = diagnose_json(model, passed, failed)
    # Recorded at once: one engine run on the same evidence as diagnose's,
    # so every field diagnose has is equal, figures included.
    with zor.Session(model, zor=zor_program(), log=log) as s:
        at_once = s.record_all(outcomes).raw
    assert set(at_once) - set(expected) == STATE_ONLY
    assert {k: at_once[k] for k in expected} == expected
    # Recorded one by one: one engine run per record, each continuing the
    # library's sampling, so the figures differ by the sampling noise (by
    # design: that is what a session does) and everything else is equal.
    with zor.Session(model, zor=zor_program()) as s:
        for test, outcome in outcomes:
            one_by_one = s.record(test, outcome).raw
    assert [t["outcome"] for t in one_by_one["tests"]] == \
        [t["outcome"] for t in expected["tests"]]
    # Four records on 100 components leave a few hundred effective samples
    # of the 100000: a standard error near 0.02 on the leading suspects.
    faults = {c["name"]: c["fault"] for c in expected["components"]}
    for c in one_by_one["components"]:
        assert abs(c["fault"] - faults[c["name"]]) < 0.1, c
    assert one_by_one["consistent"] == expected["consistent"]


# (what is asked, the exception, its code)
ERRORS = [
    (lambda s: s.record("T9", "fail"), zor.TestError, "unknown-test"),
    (lambda s: s.record("T2", "maybe"), zor.ProtocolError, "bad-request"),
    (lambda s: s.undo(), zor.TestError, "nothing-to-undo"),
    (lambda s: s.undo("T1"), zor.TestError, "not-answered"),
    (lambda s: (s.record("T2", "fail"), s.record("T2", True)), zor.TestError, "already-known"),
    (lambda s: (s.record_all([("T1", False), ("T2", False)]), s.skip("T3")),
     zor.ContradictionError, "contradiction"),
]


@pytest.mark.parametrize("ask,kind,code", ERRORS, ids=[e[2] for e in ERRORS])
def test_errors_raise_their_kind(ask: Any, kind: Any, code: str, log: Path) -> None:
    with zor.Session(EXAMPLE, zor=zor_program(), log=log) as s:
        with pytest.raises(kind) as raised:
            ask(s)
        assert raised.value.code == code
        assert isinstance(raised.value, zor.Error) and raised.value.message
        assert s.state().protocol == 1  # the session goes on


@pytest.mark.parametrize("model,kind,code", [
    (ROOT / "examples" / "fewer-entries.csv", zor.ModelError, "model"),
    (ROOT / "no-such-model.csv", zor.ModelError, "model"),
])
def test_a_model_that_does_not_open_raises(model: Path, kind: Any, code: str) -> None:
    with pytest.raises(kind) as raised:
        with zor.Session(model, zor=zor_program()):
            pass
    assert raised.value.code == code


def test_no_zor_to_start_raises(tmp_path: Path) -> None:
    with pytest.raises(zor.ServerError):
        with zor.Session(EXAMPLE, zor=tmp_path / "no-zor"):
            pass


def test_a_server_killed_mid_request_raises_and_leaves_nothing(tmp_path: Path,
                                                               monkeypatch: Any) -> None:
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    with zor.Session(RANDOM100, zor=zor_program()) as s:
        server = s._server
        assert server is not None and len(list(tmp_path.iterdir())) == 1
        # The kill lands while a request is in flight: the package raises
        # whether it was still being answered or not.
        killer = threading.Timer(0.05, os.kill, (server.pid, signal.SIGTERM))
        killer.start()
        with pytest.raises(zor.ServerError):
            for _ in range(10000):
                s.skip()
                s.undo()
        killer.join()
        with pytest.raises(zor.ServerError):
            s.state()
    assert list(tmp_path.iterdir()) == []


def test_evaluate_matches_zor_evaluate_and_reports_progress() -> None:
    seen: List[Dict[str, Any]] = []
    # Three runs per component: about two seconds on fifteen processors, so a
    # progress line (one a second) comes on every machine we build on (one
    # run took 0.7 s there, under the first line's second).
    result = zor.evaluate(RANDOM100, runs=3, jobs=4, zor=zor_program(), progress=seen.append)
    direct = subprocess.run([zor_program(), "evaluate", str(RANDOM100), "--runs", "3", "--jobs",
                             "4", "--json"], capture_output=True, text=True, check=True)
    assert result == json.loads(direct.stdout)
    assert seen, "no progress line in an evaluation of a few seconds"
    elapsed = [p["elapsed"] for p in seen]
    assert elapsed == sorted(elapsed) and elapsed[0] >= 0.9


def test_the_package_version_is_zors() -> None:
    out = subprocess.run([zor_program(), "--version"], capture_output=True, text=True)
    assert out.stdout.splitlines()[0] == f"zor {zor.__version__}"


def test_the_recommended_test_carries_its_instruction(tmp_path: Path, log: Path) -> None:
    tests = tmp_path / "bench.tests.csv"
    tests.write_text("test,description,procedure\nT2,Clock at U7,Scope on TP4\n")
    with zor.Session(EXAMPLE, choose="score", tests=tests, log=log) as s:
        state = s.state()
        assert state.recommended is not None and state.recommended.test == "T2"
        assert state.instruction == zor.Instruction(description="Clock at U7", procedure="Scope on TP4",
                                                    limits=None, reference=None)
        assert s.record("T2", "fail").instruction is None  # T3 has none
