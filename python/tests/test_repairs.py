"""Repairs through zor serve and the package: the next action in the state,
the replace request with the check's result, the tally, and how a repair
ends; every request and response checked against docs/protocol/.

The example model with the replacement costs C1 10, C2 2, C3 8 and the check
at 2: T3 failing leaves C3 alone."""

from typing import Any, Dict

import pytest
from jsonschema import ValidationError

import zor
from conftest import EXAMPLE, ROOT, Raw, validate

REPAIRS = ROOT / "frontend" / "tests" / "fixtures" / "repairs3.csv"
OPEN = {"op": "open", "model": str(EXAMPLE), "repair_costs": str(REPAIRS), "check_cost": 2}
T3_FAILS = {"op": "record", "test": "T3", "outcome": "fail"}


def result(raw: Raw, request: Dict[str, Any]) -> Dict[str, Any]:
    response = raw.ask({"id": 1, **request})
    assert "result" in response, response
    state: Dict[str, Any] = response["result"]
    return state


def test_the_state_carries_the_action_and_replace_takes_the_checks_result(raw: Raw) -> None:
    first = result(raw, OPEN)
    assert first["action"]["kind"] == "test" and first["action"]["rule"] == "repair rule"
    assert first["repair_end"] is None and first["tally"]["total"] == 0.0
    after = result(raw, T3_FAILS)
    action = after["action"]
    assert (action["kind"], action["component"], action["cost"], action["check_cost"]) == \
        ("replace", "C3", 8.0, 2.0)
    assert action["repair_now"] == pytest.approx(10.0)  # C3 is sure: 8 + 2
    # Not fixed: C3 is known good, and nothing is left to suspect.
    gone = result(raw, {"op": "replace", "fixed": False})
    assert gone["repair_end"] == "no-suspect-left" and gone["action"] is None
    assert gone["path"][-1] == {"replace": "C3", "component_index": 2, "answer": "not fixed",
                                "chosen": "recommended", "cost": 8.0, "check_cost": 2.0}
    assert raw.ask({"id": 2, **T3_FAILS})["error"]["code"] == "contradiction"
    back = result(raw, {"op": "undo"})
    assert back["action"]["component"] == "C3" and back["tally"]["replacements"] == 0
    fixed = result(raw, {"op": "replace", "component": "C3", "fixed": True})
    assert fixed["repair_end"] == "fixed"
    # T3 1, C3 8, its check 2.
    assert fixed["tally"] == {"tests": 1, "replacements": 1, "checks": 1, "test_cost": 1.0,
                              "replacement_cost": 8.0, "check_cost": 2.0, "total": 11.0}
    assert fixed["cost"] == 11.0
    assert raw.ask({"id": 3, "op": "record", "test": "T1", "outcome": "pass"})["error"]["code"] == \
        "repaired"
    assert raw.end() == 0


# (what goes wrong, requests before it, the request, the error code)
ERRORS = [
    ("replace without repair costs", [{"op": "open", "model": str(EXAMPLE)}],
     {"op": "replace", "fixed": True}, "bad-request"),
    ("replace without the check's result", [OPEN], {"op": "replace", "component": "C1"},
     "bad-request"),
    ("replace while a test is recommended", [OPEN], {"op": "replace", "fixed": False},
     "no-recommendation"),
    ("an unknown component", [OPEN], {"op": "replace", "component": "C9", "fixed": False},
     "unknown-component"),
    ("a part replaced twice", [OPEN, {"op": "replace", "component": "C1", "fixed": False}],
     {"op": "replace", "component": "C1", "fixed": False}, "already-known"),
    ("a check cost of 0", [], {**OPEN, "check_cost": 0}, "bad-request"),
]


@pytest.mark.parametrize("what,before,request_,code", ERRORS, ids=[e[0] for e in ERRORS])
def test_replace_errors_answer_and_the_server_goes_on(raw: Raw, what: str, before: Any,
                                                     request_: Dict[str, Any], code: str) -> None:
    for r in before:
        result(raw, r)
    response = raw.ask({"id": 7, **request_})
    assert response["error"]["code"] == code, response
    if code == "bad-request" and what != "replace without repair costs":
        with pytest.raises(ValidationError):
            validate("request.json", {"id": 7, **request_})
    assert raw.ask({"id": 8, "op": "version"})["result"]["protocol"] == 1
    assert raw.end() == 0


def test_the_package_plays_a_repair() -> None:
    with zor.Session(EXAMPLE, repair_costs=REPAIRS, check_cost=2) as s:
        assert s.state().action is not None and s.state().action.kind == "test"
        s.record("T3", "pass")
        state = s.record("T1", "pass")
        assert state.action is not None
        assert (state.action.kind, state.action.name) == ("replace", "C2")
        state = s.replace(False)
        assert state.repair_end is None
        assert state.path[-1] == zor.Replacement("C2", 1, "not fixed", "recommended", 2.0, 2.0)
        assert [x.fault for x in state.suspects if x.name == "C2"] == [0.0]
        state = s.replace(True, "C1")
        assert state.repair_end == "fixed" and state.action is None
        assert state.tally == zor.Tally(2, 2, 2, 2.0, 12.0, 4.0, 18.0)
        with pytest.raises(zor.RepairedError):
            s.record("T2", "pass")
