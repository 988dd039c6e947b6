"""The package against servers that break the protocol: small Python
scripts in zor's place. Every failure is a zor.Error with the server's
words, within the time-out, and the server is gone afterwards."""

import json
import os
import signal
import stat
import sys
import time
from pathlib import Path
from typing import Any, Dict, Type

import pytest

import zor

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "example3x3.csv"

# Each fake server reads one request, writes what it received to RECEIVED,
# then acts out one broken reply.
_HEAD = f"""#!{sys.executable}
import json, os, signal, sys, time
line = sys.stdin.readline()
with open(os.environ["RECEIVED"], "a") as f:
    f.write(line)
"""

MODES: Dict[str, Any] = {
    "not JSON": ('print("hello there", flush=True); time.sleep(60)',
                 zor.ServerError, "a line that is not JSON: 'hello there'"),
    "silent": ("time.sleep(60)", zor.TimeoutError, "sent nothing for 1 s during open"),
    "stopped mid-record": ('sys.stdout.write(\'{"id": 1, "res\'); sys.stdout.flush(); '
                           "os.kill(os.getpid(), signal.SIGSTOP)",
                           zor.TimeoutError, "sent nothing for 1 s during open"),
    "output closed, still alive": ("os.close(1); time.sleep(60)",
                                   zor.ServerError, "closed its output during open but did not end"),
    "ended": ("sys.exit(3)", zor.ServerError, "ended with status 3 during open"),
    "array": ('print("[1, 2]", flush=True); time.sleep(60)',
              zor.ServerError, "a JSON list, not an object: '[1, 2]'"),
    "number": ('print("7", flush=True); time.sleep(60)',
               zor.ServerError, "a JSON int, not an object: '7'"),
    "no result": ('print(json.dumps({"id": 1}), flush=True); time.sleep(60)',
                  zor.ServerError, "neither a result object nor an error"),
    "error not an object": ('print(json.dumps({"id": 1, "error": "boom"}), flush=True); time.sleep(60)',
                            zor.ServerError, "an error that is not an object"),
    "other id": ('print(json.dumps({"id": 9, "result": {}}), flush=True); time.sleep(60)',
                 zor.ServerError, "the answer to request 9 when 1 was asked"),
    "result not a state": ('print(json.dumps({"id": 1, "result": {"x": 1}}), flush=True); time.sleep(60)',
                           zor.ServerError, "a result that is not a state"),
    # A well-formed refusal, then the close request ends it.
    "error object": ('print(json.dumps({"id": 1, "error": {"code": "model", "message": "no such file"}}), '
                     "flush=True); sys.stdin.readline()", zor.ModelError, "model: no such file"),
}


def fake(tmp_path: Path, body: str) -> Path:
    program = tmp_path / "fake-zor"
    program.write_text(_HEAD + body + "\n")
    program.chmod(program.stat().st_mode | stat.S_IXUSR)
    return program


def running(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for this purpose; the package reaps its child.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split()[2] != "Z"
    except FileNotFoundError:
        return False


@pytest.mark.parametrize("mode", sorted(MODES))
def test_a_broken_server_raises_an_error_in_seconds_and_is_ended(
        tmp_path: Path, monkeypatch: pytest.MonkeyPatch, mode: str) -> None:
    body, kind, words = MODES[mode]
    monkeypatch.setenv("RECEIVED", str(tmp_path / "received"))
    pids = []
    original = zor.Server.__init__

    def remember(self: zor.Server, *args: Any, **kwargs: Any) -> None:
        original(self, *args, **kwargs)
        pids.append(self.pid)

    monkeypatch.setattr(zor.Server, "__init__", remember)
    start = time.monotonic()
    with pytest.raises(zor.Error) as raised:
        with zor.Session(EXAMPLE, zor=fake(tmp_path, body), timeout=1):
            pass
    took = time.monotonic() - start
    assert type(raised.value) is kind, raised.value
    assert words in str(raised.value)
    assert took < 1 + zor.CLOSE_TIMEOUT, took  # the close after the error is bounded too
    assert pids and not running(pids[0])
    assert json.loads((tmp_path / "received").read_text())["op"] == "open"


def test_the_time_out_is_a_builtin_timeout_error_too() -> None:
    assert issubclass(zor.TimeoutError, TimeoutError)
    assert issubclass(zor.TimeoutError, zor.ServerError)


@pytest.mark.parametrize("value", [float("nan"), float("inf"), -float("inf")])
def test_a_value_that_is_not_finite_is_refused_before_sending(
        tmp_path: Path, monkeypatch: pytest.MonkeyPatch, value: float) -> None:
    monkeypatch.setenv("RECEIVED", str(tmp_path / "received"))
    with pytest.raises(zor.ProtocolError) as raised:
        with zor.Session(EXAMPLE, stop=value, zor=fake(tmp_path, "time.sleep(60)"), timeout=5):
            pass
    assert raised.value.code == "bad-request"
    assert f"'stop' is {value!r}" in raised.value.message
    assert not (tmp_path / "received").exists()


@pytest.mark.parametrize("timeout", [0, -1, float("nan"), "5"])
def test_a_time_out_that_is_not_a_positive_number_is_refused(tmp_path: Path, timeout: Any) -> None:
    with pytest.raises(zor.ProtocolError, match="timeout must be a positive number"):
        zor.Session(EXAMPLE, zor=fake(tmp_path, ""), timeout=timeout).__enter__()


def test_no_time_out_waits_for_a_slow_answer(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    # Two seconds of silence, then the refusal: None waits it out, 1 s does not.
    monkeypatch.setenv("RECEIVED", str(tmp_path / "received"))
    body = ('time.sleep(2); print(json.dumps({"id": 1, "error": {"code": "model", '
            '"message": "late"}}), flush=True); sys.stdin.readline()')
    with pytest.raises(zor.ModelError, match="late"):
        with zor.Session(EXAMPLE, zor=fake(tmp_path, body), timeout=None):
            pass
    with pytest.raises(zor.TimeoutError):
        with zor.Session(EXAMPLE, zor=fake(tmp_path, body), timeout=1):
            pass


def test_a_stopped_server_is_killed_by_close(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    # A server that answers open, then is stopped: close gives up after
    # CLOSE_TIMEOUT (1 s here) for the close answer and for the end, and kills it.
    monkeypatch.setenv("RECEIVED", str(tmp_path / "received"))
    monkeypatch.setattr(zor._server, "CLOSE_TIMEOUT", 1.0)
    state = json.dumps({"id": 1, "error": {"code": "x", "message": "y"}})
    server = zor.Server(fake(tmp_path, f"print({state!r}, flush=True); "
                                       "os.kill(os.getpid(), signal.SIGSTOP)"), timeout=1)
    with pytest.raises(zor.Error):
        server.request("open", {})
    time.sleep(0.2)
    start = time.monotonic()
    server.close()
    assert 1 <= time.monotonic() - start < 4
    assert not running(server.pid)
