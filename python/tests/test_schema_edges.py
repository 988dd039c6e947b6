"""The server and the request schemas agree: every edge of every request
schema (each enum member and a word outside it, each bound and a step past
it, each type and another, an empty name, an unknown field at the top and
inside a list's items) is sent to zor serve, and the server refuses it as a
protocol error (malformed, bad-request, unknown-op) exactly when the schema
does. Cases the schema allows may still fail for what they name (an unknown
test, a missing file): the request was understood."""

import json
from pathlib import Path
from typing import Any, Dict, Iterator, List, Optional, Tuple

import pytest
from jsonschema import Draft202012Validator, RefResolver

from conftest import EXAMPLE, PROTOCOL, Raw

PROTOCOL_ERRORS = {"malformed", "bad-request", "unknown-op"}
SESSION_OPS = {"record", "undo", "skip", "state", "replace"}
REPAIRS = EXAMPLE.parents[1] / "frontend" / "tests" / "fixtures" / "repairs3.csv"

# A value the server can act on for each string field, by name.
PLAIN = {"model": str(EXAMPLE), "test": "T1", "outcome": "pass", "results": "/nonexistent/results.csv",
         "costs": "/nonexistent/costs.csv", "choose": "info", "component": "C1", "fixed": False,
         "repair_costs": "/nonexistent/repairs.csv"}

Case = Tuple[str, Dict[str, Any]]


def validator(name: str) -> Draft202012Validator:
    schema = json.loads((PROTOCOL / name).read_text())
    store = {p.name: json.loads(p.read_text()) for p in PROTOCOL.glob("*.json")}
    return Draft202012Validator(schema, resolver=RefResolver(PROTOCOL.as_uri() + "/", schema, store=store))


def edges(schema: Dict[str, Any], name: str) -> Iterator[Tuple[str, Any]]:
    """The values at the edges of one property's schema, with a label."""
    if "const" in schema:
        yield "another value", "nope"
        return
    if "enum" in schema:
        for v in schema["enum"]:
            yield f"{v!r}", v
        yield "outside the list", "nope"
        yield "outside the list", 2 if all(isinstance(v, int) for v in schema["enum"]) else "PASS"
        return
    kind = schema.get("type")
    kinds = kind if isinstance(kind, list) else [kind]
    if "integer" in kinds or "number" in kinds:
        low, high = schema.get("minimum"), schema.get("maximum")
        step = 1 if "number" not in kinds else 1e-9
        for label, v in (("least", low), ("most", high)):
            if v is not None:
                yield label, v
        if low is not None:
            yield "below the least", low - step
        if high is not None:
            yield "above the most", high + step
        else:
            yield "huge", 2 ** 63
            yield "huger", 2 ** 64
        if "number" not in kinds:
            yield "a fraction", 1.5
            # Written with a point, a whole number is whole up to 2^53.
            yield "whole, written with a point", float(low if low is not None and abs(low) < 2 ** 53 else 7)
        yield "a string", "1"
        yield "null", None
    if "string" in kinds:
        if schema.get("minLength", 0) > 0:
            yield "empty", ""
        yield "plain", PLAIN.get(name, "abc")
        if "integer" not in kinds:
            yield "a number", 1
    if "boolean" in kinds:
        yield "true", True
        yield "false", False
        yield "a number", 1
    if "array" in kinds:
        item = schema["items"]
        good = {k: PLAIN[k] for k in item.get("required", [])}
        yield "empty", []
        yield "one item", [good]
        yield "not objects", ["T1"]
        yield "an unknown field in an item", [{**good, "extra": 1}]
        for key, sub in item.get("properties", {}).items():
            for label, v in edges(sub, key):
                yield f"item {key} {label}", [{**good, key: v}]


def cases(op: str) -> List[Case]:
    schema = json.loads((PROTOCOL / f"{op}.request.json").read_text())
    base = {k: PLAIN[k] for k in schema.get("required", []) if k not in ("id", "op")}
    if op == "evaluate":
        base["model"] = "/nonexistent/model.csv"  # understood, then refused quickly as a model error
    if op == "record":
        base = {"test": "T1", "outcome": "pass"}
    out: List[Case] = [("as it is", dict(base)), ("an unknown field", {**base, "extra": 1})]
    for key, sub in schema["properties"].items():
        if key == "op":
            continue
        start = {} if (op == "record" and key == "outcomes") else base
        for label, v in edges(sub, key):
            out.append((f"{key} {label}", {**start, key: v}))
        if key in schema.get("required", []):
            out.append((f"without {key}", {k: v for k, v in base.items() if k != key}))
    if op == "record":
        out.append(("neither test nor outcomes", {}))
        out.append(("both test and outcomes", {**base, "outcomes": [{"test": "T2", "outcome": "fail"}]}))
    return out


OPS = ["open", "record", "undo", "skip", "replace", "state", "evaluate", "close", "version"]


class Station:
    """A server in the state an operation needs, started again when a case
    closed it or opened its session."""

    def __init__(self, op: str) -> None:
        self.op = op
        self.server: Optional[Raw] = None

    def fresh(self) -> Raw:
        if self.server is None:
            self.server = Raw()
            if self.op in SESSION_OPS:
                # replace needs a repair: the session opened with repair costs.
                repairs = {"repair_costs": str(REPAIRS)} if self.op == "replace" else {}
                opened = self.server.ask({"id": 0, "op": "open", "model": str(EXAMPLE), **repairs})
                assert "result" in opened, opened
        return self.server

    def ask(self, request: Dict[str, Any]) -> Dict[str, Any]:
        response = self.fresh().ask(request)
        if "result" in response:
            if self.op in ("open", "close"):
                self.end()
            elif self.op in ("record", "skip", "replace"):
                assert "result" in self.fresh().ask({"id": 0, "op": "undo"})
        return response

    def end(self) -> None:
        if self.server is not None:
            self.server.process.kill()
            self.server.process.wait()
            self.server = None


@pytest.mark.parametrize("op", OPS)
def test_the_server_refuses_exactly_what_the_schema_refuses(op: str) -> None:
    check = validator(f"{op}.request.json")
    station = Station(op)
    disagreements = []
    try:
        for label, fields in cases(op):
            request = {"id": 7, "op": op, **fields}
            if label == "without id":
                del request["id"]
            valid = check.is_valid(request)
            response = station.ask(request)
            refused = "error" in response and response["error"]["code"] in PROTOCOL_ERRORS
            if refused == valid:
                disagreements.append(f"{label}: schema {'allows' if valid else 'refuses'}, server "
                                     f"answers {json.dumps(response)[:300]}")
    finally:
        station.end()
    assert not disagreements, "\n".join(disagreements)


def test_every_request_schema_has_edges() -> None:
    # The generator reaches the nested edges the two settled cases live in.
    labels = [label for label, _ in cases("record")]
    assert "outcomes an unknown field in an item" in labels
    assert "test empty" in [label for label, _ in cases("skip")]
    assert {p.name for p in PROTOCOL.glob("*.request.json")} == {f"{op}.request.json" for op in OPS}
