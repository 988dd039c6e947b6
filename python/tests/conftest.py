"""Shared pieces of the package's tests: the zor under test (ZOR), the
repository's files, the protocol's JSON Schema, a raw line client of zor serve
and the model reader the answer rules use."""

import json
import os
import subprocess
from pathlib import Path
from typing import Any, Dict, Iterator, List, Optional

import pytest
from jsonschema import Draft202012Validator, RefResolver

ROOT = Path(__file__).resolve().parents[2]
PROTOCOL = ROOT / "docs" / "protocol"
EXAMPLE = ROOT / "examples" / "example3x3.csv"
RANDOM100 = ROOT / "bench" / "models" / "random100.csv"


def zor_program() -> str:
    program = os.environ.get("ZOR")
    if not program:
        pytest.fail("set ZOR to the zor under test (ctest does)")
    return program


def _validator(name: str) -> Draft202012Validator:
    schema = json.loads((PROTOCOL / name).read_text())
    store = {p.name: json.loads(p.read_text()) for p in PROTOCOL.glob("*.json")}
    resolver = RefResolver(base_uri=PROTOCOL.as_uri() + "/", referrer=schema, store=store)
    return Draft202012Validator(schema, resolver=resolver)


_VALIDATORS: Dict[str, Draft202012Validator] = {}

# The response schema of each operation's result.
RESULT_SCHEMA = {"open": "state", "record": "state", "undo": "state", "skip": "state",
                 "replace": "state",
                 "state": "state", "evaluate": "evaluate", "close": "close", "version": "version"}


def validate(name: str, obj: Any) -> None:
    if name not in _VALIDATORS:
        _VALIDATORS[name] = _validator(name)
    _VALIDATORS[name].validate(obj)


def validate_response(response: Dict[str, Any], op: Optional[str]) -> None:
    """The response against the schema of every response, and against its
    own kind's (the operation's result, the error or the progress line)."""
    validate("response.json", response)
    if "error" in response:
        validate("error.response.json", response)
    elif "progress" in response:
        validate("progress.response.json", response)
    else:
        assert op is not None, response
        validate(f"{RESULT_SCHEMA[op]}.response.json", response)


def validate_log(path: Path) -> List[Dict[str, Any]]:
    """Every response a --log file holds, validated against the schema
    with the operation of its request; the records in order."""
    records = [json.loads(line) for line in path.read_text().splitlines()]
    ops: Dict[int, Optional[str]] = {}
    for r in records:
        if "request" in r:
            req = r["request"]
            ops[r["exchange"]] = req.get("op") if isinstance(req, dict) else None
        if "response" in r:
            validate_response(r["response"], ops.get(r["exchange"]))
    return records


class Raw:
    """zor serve driven line by line; every response is checked against the
    schema."""

    def __init__(self, *args: str, env: Optional[Dict[str, str]] = None) -> None:
        self.process = subprocess.Popen([zor_program(), *args, "serve"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=env)

    def send_line(self, line: str) -> None:
        assert self.process.stdin is not None
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def read(self, op: Optional[str] = None) -> Dict[str, Any]:
        assert self.process.stdout is not None
        line = self.process.stdout.readline()
        assert line, "zor serve ended without an answer"
        response: Dict[str, Any] = json.loads(line)
        validate_response(response, op)
        return response

    def ask(self, request: Dict[str, Any]) -> Dict[str, Any]:
        self.send_line(json.dumps(request))
        response = self.read(request.get("op") if isinstance(request.get("op"), str) else None)
        if "result" in response:
            validate("request.json", request)  # what the server takes, the schema allows
        return response

    def end(self) -> int:
        assert self.process.stdin is not None
        self.process.stdin.close()
        return self.process.wait(timeout=30)


@pytest.fixture
def raw() -> Iterator[Raw]:
    server = Raw()
    yield server
    if server.process.poll() is None:
        server.process.kill()
        server.process.wait()


def read_model(path: Path) -> Dict[str, Any]:
    """The test names, the component names and the matrix of a model file."""
    lines = [l for l in path.read_text().splitlines() if l.strip()]
    tests = lines[0].split(",")
    comps, matrix = [], []
    for line in lines[1:]:
        fields = line.split(",")
        comps.append(fields[0])
        matrix.append([int(v) for v in fields[2:]])
    return {"tests": tests, "components": comps, "matrix": matrix}


def answer(model: Dict[str, Any], faulty: int, test: str) -> str:
    """The outcome a test is more likely to have with the given component
    faulty: pass when its entry is at least one half."""
    entry = model["matrix"][faulty][model["tests"].index(test)]
    return "pass" if entry >= 5000 else "fail"
