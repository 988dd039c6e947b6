"""The package's wait for the exchange directory (wait=, zor's --wait) and the
busy error, against a small Python script in zor's place that records its
command line and answers busy as zor serve does when another zor keeps the
directory for the whole wait."""

import json
import os
import stat
import sys
from pathlib import Path
from typing import Any

import pytest

import zor

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "example3x3.csv"

_BUSY = f"""#!{sys.executable}
import json, sys
with open(sys.argv[0] + ".argv", "w") as f:
    json.dump(sys.argv[1:], f)
for line in sys.stdin:
    request = json.loads(line)
    if request["op"] == "close":
        print(json.dumps({{"id": request["id"], "result": {{"closed": True}}}}), flush=True)
        break
    print(json.dumps({{"id": request["id"], "error": {{
        "code": "busy", "waited": 7,
        "message": "another zor is still using C:\\\\TempZORTool after 7 s; try again when it is done"}}}}),
        flush=True)
"""


def busy_server(tmp_path: Path) -> Path:
    program = tmp_path / "busy-zor"
    program.write_text(_BUSY)
    program.chmod(program.stat().st_mode | stat.S_IXUSR)
    return program


def argv_of(program: Path) -> Any:
    return json.loads(Path(str(program) + ".argv").read_text())


def test_busy_is_its_own_error_with_the_seconds_waited(tmp_path: Path) -> None:
    program = busy_server(tmp_path)
    with pytest.raises(zor.BusyError) as raised:
        with zor.Session(EXAMPLE, zor=program, wait=7, timeout=5):
            pass
    assert raised.value.code == "busy"
    assert raised.value.waited == 7
    assert "after 7 s" in raised.value.message
    assert isinstance(raised.value, zor.Error)
    assert not isinstance(raised.value, (zor.LibraryError, zor.ServerError))
    assert argv_of(program) == ["--wait", "7", "serve"]


def test_evaluate_passes_the_wait_and_raises_busy(tmp_path: Path) -> None:
    program = busy_server(tmp_path)
    with pytest.raises(zor.BusyError):
        zor.evaluate(EXAMPLE, zor=program, wait=0, timeout=5)
    assert argv_of(program) == ["--wait", "0", "serve"]


def test_without_wait_zor_keeps_its_default(tmp_path: Path) -> None:
    program = busy_server(tmp_path)
    with pytest.raises(zor.BusyError):
        with zor.Session(EXAMPLE, zor=program, timeout=5):
            pass
    assert argv_of(program) == ["serve"]


@pytest.mark.parametrize("wait", [-1, 1.5, True, "5", zor.MAX_WAIT + 1])
def test_a_wait_that_is_not_a_whole_number_of_seconds_in_range_is_refused(
        tmp_path: Path, wait: Any) -> None:
    program = busy_server(tmp_path)
    with pytest.raises(zor.ProtocolError, match="wait must be a whole number of seconds"):
        zor.Session(EXAMPLE, zor=program, wait=wait).__enter__()
    assert not Path(str(program) + ".argv").exists()


def test_the_longest_wait_is_taken(tmp_path: Path) -> None:
    program = busy_server(tmp_path)
    with pytest.raises(zor.BusyError):
        with zor.Session(EXAMPLE, zor=program, wait=zor.MAX_WAIT, timeout=5):
            pass
    assert argv_of(program) == ["--wait", str(zor.MAX_WAIT), "serve"]


def test_a_sessions_own_evaluation_is_zors_and_leaves_the_session_as_it_was() -> None:
    program = os.environ.get("ZOR")
    if not program:
        pytest.fail("set ZOR to the zor under test (ctest does)")
    alone = zor.evaluate(EXAMPLE, runs=1, seed=2, zor=program)
    with zor.Session(EXAMPLE, zor=program) as s:
        before = s.record("T2", "fail")
        beside = s.evaluate(EXAMPLE, runs=1, seed=2)
        after = s.state()
    assert beside == alone
    assert after.raw == before.raw


def test_a_closed_sessions_evaluation_is_refused(tmp_path: Path) -> None:
    s = zor.Session(EXAMPLE, zor=busy_server(tmp_path))
    with pytest.raises(zor.SessionError, match="not open"):
        s.evaluate(EXAMPLE)
