"""zor serve's line protocol, request by request: every error path answered
with its code while the server goes on, the version in version and in every
state, the log of the exchange, and its endings."""

import json
import os
import signal
import subprocess
import time
from pathlib import Path
from typing import Any, Dict, List

import pytest
from jsonschema import ValidationError

from conftest import EXAMPLE, RANDOM100, ROOT, Raw, validate, validate_log, zor_program

OPEN = {"op": "open", "model": str(EXAMPLE), "choose": "score"}
CONTRADICTION = {"op": "record", "outcomes": [{"test": "T1", "outcome": "fail"},
                                              {"test": "T2", "outcome": "fail"}]}

# (what goes wrong, requests before it, the request, the error code)
ERRORS = [
    ("not JSON", [], "{not json", "malformed"),
    ("not an object", [], "[1, 2]", "malformed"),
    ("no id", [], {"op": "version"}, "bad-request"),
    ("an id of another type", [], {"id": [1], "op": "version"}, "bad-request"),
    ("no op", [], {"id": 1}, "bad-request"),
    ("unknown op", [], {"id": 1, "op": "frobnicate"}, "unknown-op"),
    ("unknown field", [], {"id": 1, "op": "version", "verbose": True}, "bad-request"),
    ("record before open", [], {"id": 1, "op": "record", "test": "T1", "outcome": "fail"},
     "no-session"),
    ("state before open", [], {"id": 1, "op": "state"}, "no-session"),
    ("undo before open", [], {"id": 1, "op": "undo"}, "no-session"),
    ("skip before open", [], {"id": 1, "op": "skip"}, "no-session"),
    ("open without a model", [], {"id": 1, "op": "open"}, "bad-request"),
    ("open with a stop above 1", [], {**OPEN, "id": 1, "stop": 1.5}, "bad-request"),
    ("open with strategy 2", [], {**OPEN, "id": 1, "strategy": 2}, "bad-request"),
    ("open with an unknown choice", [], {**OPEN, "id": 1, "choose": "best"}, "bad-request"),
    ("a model that is missing", [], {"id": 1, "op": "open", "model": "no/such.csv"}, "model"),
    ("a model that does not load", [],
     {"id": 1, "op": "open", "model": str(ROOT / "examples" / "fewer-entries.csv")}, "model"),
    ("a results file that is missing", [], {**OPEN, "id": 1, "results": "no/such.csv"}, "input"),
    ("open twice", [OPEN], {**OPEN, "id": 1}, "session-open"),
    ("an unknown test", [OPEN], {"id": 1, "op": "record", "test": "T9", "outcome": "fail"},
     "unknown-test"),
    ("a test by index", [OPEN], {"id": 1, "op": "record", "test": "1", "outcome": "fail"},
     "unknown-test"),
    ("an unknown outcome", [OPEN], {"id": 1, "op": "record", "test": "T1", "outcome": "fial"},
     "bad-request"),
    ("test and outcomes together", [OPEN],
     {"id": 1, "op": "record", "test": "T1", "outcome": "fail", "outcomes": []}, "bad-request"),
    ("an empty list of outcomes", [OPEN], {"id": 1, "op": "record", "outcomes": []},
     "bad-request"),
    ("a test recorded twice", [OPEN, {"op": "record", "test": "T2", "outcome": "fail"}],
     {"id": 1, "op": "record", "test": "T2", "outcome": "pass"}, "already-known"),
    ("a test twice in one record", [OPEN],
     {"id": 1, "op": "record", "outcomes": [{"test": "T2", "outcome": "fail"},
                                            {"test": "T2", "outcome": "fail"}]},
     "already-known"),
    ("a skip of a test with an outcome", [OPEN, {"op": "record", "test": "T2", "outcome": "fail"}],
     {"id": 1, "op": "skip", "test": "T2"}, "already-known"),
    ("a test skipped twice", [OPEN, {"op": "skip", "test": "T1"}],
     {"id": 1, "op": "skip", "test": "T1"}, "already-known"),
    ("undo with nothing recorded", [OPEN], {"id": 1, "op": "undo"}, "nothing-to-undo"),
    ("undo of a test without an answer", [OPEN], {"id": 1, "op": "undo", "test": "T1"},
     "not-answered"),
    ("skip after a conclusion", [{**OPEN, "confirm": False}, {"op": "record", "outcomes": [
        {"test": "T2", "outcome": "fail"}, {"test": "T3", "outcome": "fail"}]}],
     {"id": 1, "op": "skip"}, "no-recommendation"),
    ("record in a contradiction", [OPEN, CONTRADICTION],
     {"id": 1, "op": "record", "test": "T3", "outcome": "fail"}, "contradiction"),
    ("skip in a contradiction", [OPEN, CONTRADICTION], {"id": 1, "op": "skip", "test": "T3"},
     "contradiction"),
    ("evaluate a missing model", [], {"id": 1, "op": "evaluate", "model": "no/such.csv"},
     "model"),
    ("evaluate with runs of 0", [], {"id": 1, "op": "evaluate", "model": str(EXAMPLE), "runs": 0},
     "bad-request"),
]


@pytest.mark.parametrize("what,before,request_,code", ERRORS, ids=[e[0] for e in ERRORS])
def test_error_paths_answer_and_the_server_goes_on(raw: Raw, what: str, before: List[Any],
                                                  request_: Any, code: str) -> None:
    for n, r in enumerate(before):
        assert "result" in raw.ask({"id": f"before-{n}", **r}), r
    if isinstance(request_, str):
        raw.send_line(request_)
        response = raw.read()
    else:
        response = raw.ask(request_)
    assert response["error"]["code"] == code, response
    assert response["error"]["message"]
    if code in ("malformed", "bad-request", "unknown-op") and isinstance(request_, dict):
        # What the server refuses as a request, the schema refuses too.
        with pytest.raises(ValidationError):
            validate("request.json", request_)
    expected_id = request_.get("id") if isinstance(request_, dict) else None
    assert response["id"] == (expected_id if isinstance(expected_id, (int, str)) else None)
    # The server goes on.
    assert raw.ask({"id": "after", "op": "version"})["result"]["protocol"] == 1
    assert raw.end() == 0


def test_a_library_that_does_not_load_is_a_library_error() -> None:
    server = Raw("--library", "/no/such/libZOR_BBN_dll.so")
    assert server.ask({**OPEN, "id": 1})["error"]["code"] == "library"
    assert server.end() == 0


def test_the_version_is_in_version_and_in_every_state(raw: Raw) -> None:
    version = raw.ask({"id": 1, "op": "version"})["result"]
    out = subprocess.run([zor_program(), "--version"], capture_output=True, text=True)
    assert out.stdout.splitlines()[0] == f"zor {version['zor_version']}"
    states = [raw.ask({"id": 2, **OPEN}), raw.ask({"id": 3, "op": "skip"}),
              raw.ask({"id": 4, "op": "record", "test": "T2", "outcome": "fail"}),
              raw.ask({"id": 5, "op": "undo", "test": "T2"}), raw.ask({"id": 6, "op": "state"})]
    assert [s["result"]["protocol"] for s in states] == [version["protocol"]] * 5
    assert raw.ask({"id": 7, "op": "close"})["result"] == {"closed": True}
    assert raw.process.wait(timeout=30) == 0


def test_ids_are_echoed_as_given_and_blank_lines_ignored(raw: Raw) -> None:
    raw.send_line("")
    raw.send_line("   ")
    assert raw.ask({"id": "a string", "op": "version"})["id"] == "a string"
    assert raw.ask({"id": 0, "op": "version"})["id"] == 0
    assert raw.end() == 0


def test_skip_undo_and_the_path(raw: Raw) -> None:
    first = raw.ask({"id": 1, **OPEN})["result"]
    recommended = first["recommended"]["name"]
    skipped = raw.ask({"id": 2, "op": "skip"})["result"]
    assert skipped["skipped"] == [recommended]
    assert skipped["recommended"]["name"] != recommended
    assert all(c["name"] != recommended for c in skipped["candidates"])
    assert skipped["path"] == [{"test": recommended, "index": first["recommended"]["index"],
                                "answer": "skipped", "chosen": "recommended", "cost": 1.0}]
    assert skipped["cost"] == 0.0
    # Answered after all, the skip goes and the answer counts.
    answered = raw.ask({"id": 3, "op": "record", "test": recommended, "outcome": "pass"})["result"]
    assert answered["skipped"] == []
    assert [(p["test"], p["answer"], p["chosen"]) for p in answered["path"]] == \
        [(recommended, "passed", "typed")]
    assert answered["cost"] == 1.0
    undone = raw.ask({"id": 4, "op": "undo"})["result"]
    assert undone["path"] == [] and undone["cost"] == 0.0
    assert all(t["outcome"] == "unknown" for t in undone["tests"])


def test_results_and_costs_at_open(raw: Raw, tmp_path: Path) -> None:
    (tmp_path / "costs.csv").write_text("T3,4\n")
    state = raw.ask({"id": 1, **OPEN, "results": str(ROOT / "examples" / "run.csv"),
                     "costs": str(tmp_path / "costs.csv"), "confirm": False})["result"]
    assert state["path"] == [{"test": "T2", "index": 1, "answer": "failed", "chosen": "results",
                              "cost": 1.0}]
    assert state["cost"] == 0.0  # the results it started from are not counted
    after = raw.ask({"id": 2, "op": "record", "test": "T3", "outcome": "fail"})["result"]
    assert after["cost"] == 4.0
    assert after["verdict"] == "component"
    conclusion = {k: after["conclusion"][k] for k in ("kind", "members", "fault", "identical_rows")}
    assert conclusion == {"kind": "component", "members": ["C3"], "fault": 1.0, "identical_rows": False}
    assert after["conclusion"]["concluded"] is True


def test_a_group_conclusion(raw: Raw) -> None:
    raw.ask({"id": 1, "op": "open", "model": str(ROOT / "examples" / "ambiguous.csv")})
    checking = raw.ask({"id": 2, "op": "record", "test": "T1", "outcome": "fail"})["result"]
    # Before the group is concluded, its confirming test: A and B pass T2
    # surely; the rest, C and D (both ruled out, so in equal shares), with
    # (0.1 + 1) / 2 = 0.55.
    assert checking["verdict"] == "recommend" and checking["conclusion"] is None
    recommended = checking["recommended"]
    assert (recommended["name"], recommended["confirming"]) == ("T2", True)
    assert recommended["prediction"]["outcome"] == "passed"
    assert recommended["prediction"]["certainty"] == 1.0
    assert abs(recommended["prediction"]["rest"] - 0.55) < 1e-12
    state = raw.ask({"id": 3, "op": "record", "test": "T2", "outcome": "pass"})["result"]
    assert state["verdict"] == "group"
    assert state["conclusion"]["kind"] == "group"
    assert sorted(state["conclusion"]["members"]) == ["A", "B"]
    assert state["conclusion"]["identical_rows"] is True
    assert state["recommended"] is None


CONFIRM = ROOT / "frontend" / "tests" / "fixtures" / "confirm.csv"


def test_an_answer_against_the_confirming_test_withdraws_the_conclusion(raw: Raw) -> None:
    # T2 failed leaves B, which passes T1 with 0.97: the check before concluding.
    raw.ask({"id": 1, "op": "open", "model": str(CONFIRM)})
    checking = raw.ask({"id": 2, "op": "record", "test": "T2", "outcome": "fail"})["result"]
    assert checking["verdict"] == "recommend"
    assert checking["recommended"]["name"] == "T1" and checking["recommended"]["confirming"]
    assert checking["recommended"]["prediction"]["outcome"] == "passed"
    assert "withdrawn" not in checking
    after = raw.ask({"id": 3, "op": "record", "test": "T1", "outcome": "fail"})["result"]
    assert after["withdrawn"] == ("T1 (#1) failed where B predicts a pass with 0.97: check the unit's "
                                  "connection and the answers")
    assert after["verdict"] == "no test left" and after["conclusion"]["concluded"] is False


def test_without_the_confirming_test_the_evidence_concludes_at_once(raw: Raw) -> None:
    raw.ask({"id": 1, "op": "open", "model": str(CONFIRM), "confirm": False})
    state = raw.ask({"id": 2, "op": "record", "test": "T2", "outcome": "fail"})["result"]
    assert state["verdict"] == "component" and state["conclusion"]["members"] == ["B"]


def test_a_contradiction_has_no_ranking_until_undone(raw: Raw) -> None:
    raw.ask({"id": 1, **OPEN})
    state = raw.ask({"id": 2, **CONTRADICTION})["result"]
    assert state["consistent"] is False and state["verdict"] == "contradiction"
    assert state["conclusion"] is None and state["recommended"] is None
    assert all(c["rank"] is None for c in state["components"])
    back = raw.ask({"id": 3, "op": "undo", "test": "T1"})["result"]
    assert back["consistent"] is True


def test_evaluate_relays_zor_evaluate_with_progress(raw: Raw) -> None:
    raw.send_line(json.dumps({"id": 9, "op": "evaluate", "model": str(EXAMPLE), "runs": 2,
                              "progress": True}))
    lines = []
    while True:
        response = raw.read("evaluate")
        lines.append(response)
        if "progress" not in response:
            break
    assert all(r["id"] == 9 for r in lines)
    result = lines[-1]["result"]
    direct = subprocess.run([zor_program(), "evaluate", str(EXAMPLE), "--runs", "2", "--json"],
                            capture_output=True, text=True, check=True)
    assert result == json.loads(direct.stdout)


def test_the_log_records_the_whole_exchange(tmp_path: Path) -> None:
    log = tmp_path / "serve.log"
    process = subprocess.Popen([zor_program(), "serve", "--log", str(log)], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    lines = [json.dumps({"id": 1, **OPEN}), "oops",
             json.dumps({"id": 2, "op": "record", "test": "T2", "outcome": "fail"}),
             json.dumps({"id": 3, "op": "close"})]
    out, _ = process.communicate("\n".join(lines) + "\n", timeout=60)
    assert process.returncode == 0
    responses = [json.loads(l) for l in out.splitlines()]
    records = validate_log(log)
    assert [r["exchange"] for r in records] == [1, 1, 2, 2, 3, 3, 4, 4]
    assert records[2] == {"exchange": 2, "time": records[2]["time"], "request_line": "oops"}
    assert [r["response"] for r in records if "response" in r] == responses
    assert [r["request"] for r in records if "request" in r] == \
        [json.loads(lines[0]), json.loads(lines[2]), json.loads(lines[3])]


def _private_folders(tmp: Path) -> List[str]:
    return sorted(p.name for p in tmp.iterdir())


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT])
def test_a_server_ended_mid_request_leaves_nothing_behind(tmp_path: Path, sig: int) -> None:
    env = {**os.environ, "TMPDIR": str(tmp_path)}
    server = Raw(env=env)
    assert "result" in server.ask({"id": 1, "op": "open", "model": str(RANDOM100)})
    assert len(_private_folders(tmp_path)) == 1
    # Records and undos on 100 components, one engine run each, sent
    # without waiting: the signal lands while one of them is in flight.
    for n in range(200):
        server.send_line(json.dumps({"id": 2 * n, "op": "record", "test": "T086",
                                     "outcome": "fail"}))
        server.send_line(json.dumps({"id": 2 * n + 1, "op": "undo"}))
    server.read("record")
    server.process.send_signal(sig)
    assert server.process.wait(timeout=30) in (-sig, 128 + sig)
    assert _private_folders(tmp_path) == []
