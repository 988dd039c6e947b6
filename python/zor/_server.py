# SPDX-License-Identifier: Apache-2.0
"""zor serve as a child process: one JSON request a line to it, one JSON
response a line back, each wait bounded."""

import json
import math
import os
import queue
import shutil
import subprocess
import sys
import threading
from pathlib import Path
from typing import IO, Any, Callable, Dict, List, Optional, Tuple, Union

from ._errors import ProtocolError, ServerError, TimeoutError, error_from

PathLike = Union[str, os.PathLike[str]]
"""A file's path: a str or an os.PathLike of str."""

Progress = Callable[[Dict[str, Any]], None]
"""What evaluate calls with each progress object ({"elapsed": seconds})."""

DEFAULT_TIMEOUT: Optional[float] = 60.0
"""The longest, in seconds, a request waits for the next line of its answer
(an evaluation sends a progress line each second, so a long one never times
out for being long); None waits without limit."""

CLOSE_TIMEOUT = 5.0
"""The longest, in seconds, closing waits for the server to answer close and
end before it is killed."""

MAX_WAIT = 86400
"""The longest wait= takes, in seconds: zor's --wait bound."""

_GONE_WAIT = 1.0  # how long a server that ended its output gets to exit
_EXCERPT = 200  # characters of a line outside the protocol quoted in the error

_PROGRAM = "zor.exe" if sys.platform == "win32" else "zor"


def find_zor(given: Optional[PathLike] = None) -> str:
    """zor as given, else $ZOR, else beside the package (the Windows zips),
    else in the bin folder of the release it came with (the .tar.gz:
    lib/python3/dist-packages/zor), else on PATH."""
    if given is not None:
        return os.fspath(given)
    from_env = os.environ.get("ZOR")
    if from_env:
        return from_env
    package = Path(__file__).resolve().parent
    for candidate in (package.parent / _PROGRAM, package.parents[3] / "bin" / _PROGRAM):
        if candidate.is_file():
            return str(candidate)
    on_path = shutil.which("zor")
    if on_path:
        return on_path
    raise ServerError("server", "zor not found: not given, no ZOR variable, none beside the "
                                "package and none on PATH")


def _not_finite(value: Any, where: str) -> Optional[str]:
    """The first place in value that holds a number JSON cannot carry."""
    if isinstance(value, float) and not math.isfinite(value):
        return f"'{where}' is {value!r}"
    if isinstance(value, dict):
        for key, item in value.items():
            found = _not_finite(item, str(key))
            if found:
                return found
    if isinstance(value, (list, tuple)):
        for item in value:
            found = _not_finite(item, where)
            if found:
                return found
    return None


def refuse_not_finite(op: str, fields: Dict[str, Any]) -> None:
    """Raises ProtocolError (bad-request) when a request's fields hold a
    number JSON cannot carry (NaN or an infinity), before anything is sent."""
    bad = _not_finite(fields, op)
    if bad:
        raise ProtocolError("bad-request", f"{op}: {bad}; only finite numbers can be sent")


def _pump(stream: IO[bytes], lines: "queue.Queue[bytes]") -> None:
    """Hands each line of the server's output to the waiting request; an
    empty line at the end."""
    try:
        for line in iter(stream.readline, b""):
            lines.put(line)
    except (OSError, ValueError):
        pass
    lines.put(b"")


class Server:
    """A running zor serve; ends it when closed. timeout bounds each wait for
    a line of an answer (DEFAULT_TIMEOUT, None for no limit)."""

    def __init__(self, zor: Optional[PathLike] = None, library: Optional[PathLike] = None,
                 log: Optional[PathLike] = None,
                 timeout: Optional[float] = DEFAULT_TIMEOUT,
                 wait: Optional[int] = None) -> None:
        if timeout is not None and not (isinstance(timeout, (int, float)) and timeout > 0
                                        and math.isfinite(timeout)):
            raise ProtocolError("bad-request", f"timeout must be a positive number of seconds "
                                               f"or None, not {timeout!r}")
        if wait is not None and not (isinstance(wait, int) and not isinstance(wait, bool)
                                     and 0 <= wait <= MAX_WAIT):
            raise ProtocolError("bad-request", f"wait must be a whole number of seconds from 0 "
                                               f"to {MAX_WAIT} or None, not {wait!r}")
        argv: List[str] = [find_zor(zor)]
        if library is not None:
            argv += ["--library", os.fspath(library)]
        if wait is not None:
            argv += ["--wait", str(wait)]
        argv.append("serve")
        if log is not None:
            argv += ["--log", os.fspath(log)]
        try:
            self._process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        except OSError as e:
            raise ServerError("server", f"cannot start {argv[0]}: {e}") from e
        self._timeout = timeout
        self._next_id = 0
        self._broken: Optional[str] = None  # why the server was ended, once it was
        self._lines: "queue.Queue[bytes]" = queue.Queue()
        assert self._process.stdout is not None
        self._reader = threading.Thread(target=_pump, args=(self._process.stdout, self._lines),
                                        daemon=True)
        self._reader.start()
        # The last result that may be handed out again (reuse=True): the
        # bytes of its line after the id, and the object read from them.
        self._last: Optional[Tuple[bytes, Dict[str, Any]]] = None

    def request(self, op: str, fields: Optional[Dict[str, Any]] = None,
                on_progress: Optional[Progress] = None,
                timeout: Optional[float] = None, reuse: bool = False) -> Dict[str, Any]:
        """Sends one request and returns its result; an error response raises
        the Error of its code, progress lines go to on_progress. A server that
        answers outside the protocol, ends, or stays silent for the time-out
        raises ServerError (TimeoutError for silence) and is ended. reuse: a
        result whose bytes are those of the last reused one (a state asked
        again, unchanged) is that same object, not read again."""
        if self._broken is not None:
            raise ServerError("server", f"zor serve was ended: {self._broken}")
        fields = fields or {}
        refuse_not_finite(op, fields)
        self._next_id += 1
        request_id = self._next_id
        line = json.dumps({"id": request_id, "op": op, **fields}, allow_nan=False) + "\n"
        stdin = self._process.stdin
        assert stdin is not None
        try:
            stdin.write(line.encode("utf-8"))
            stdin.flush()
        except OSError as e:
            raise self._gone(op) from e
        wait = self._timeout if timeout is None else timeout
        while True:
            try:
                answer = self._lines.get(timeout=wait)
            except queue.Empty:
                raise self.abandon(TimeoutError(
                    "timeout", f"zor serve sent nothing for {wait:g} s during {op}")) from None
            if not answer:
                raise self._gone(op)
            head = b'{"id":%d,"result":' % request_id
            if reuse and self._last is not None and answer.startswith(head) \
                    and answer[len(head):] == self._last[0]:
                return self._last[1]
            response = self._response(op, request_id, answer)
            if "progress" in response:
                if on_progress is not None:
                    on_progress(response["progress"])
                continue
            if "error" in response:
                error = response["error"]
                waited = error.get("waited")
                raise error_from(error["code"], error["message"],
                                 waited if isinstance(waited, int) else None)
            result: Dict[str, Any] = response["result"]
            if reuse and answer.startswith(head):
                self._last = (answer[len(head):], result)
            return result

    def _response(self, op: str, request_id: int, answer: bytes) -> Dict[str, Any]:
        """The answer line as a response of the protocol, else the server ended
        and a ServerError with the line's words."""
        excerpt = answer[:_EXCERPT].decode("utf-8", "replace").rstrip("\n")

        def outside(what: str) -> ServerError:
            return self.abandon(ServerError("server", f"zor serve answered {op} with {what}: "
                                                   f"{excerpt!r}"))
        try:
            response = json.loads(answer.decode("utf-8"))
        except ValueError:
            raise outside("a line that is not JSON") from None
        if not isinstance(response, dict):
            raise outside(f"a JSON {type(response).__name__}, not an object")
        if response.get("id") != request_id:
            raise outside(f"the answer to request {response.get('id')!r} when {request_id} "
                          f"was asked")
        if "progress" in response:
            if not isinstance(response["progress"], dict):
                raise outside("a progress line whose 'progress' is not an object")
        elif "error" in response:
            error = response["error"]
            if not (isinstance(error, dict) and isinstance(error.get("code"), str)
                    and isinstance(error.get("message"), str)):
                raise outside("an error that is not an object of a code and a message")
        elif not isinstance(response.get("result"), dict):
            raise outside("neither a result object nor an error")
        return response

    def abandon(self, error: ServerError) -> ServerError:
        """Kills the server after it broke the protocol; the error to raise."""
        self._broken = error.message
        if self._process.poll() is None:
            self._process.kill()
            self._process.wait()
        return error

    def _gone(self, op: str) -> ServerError:
        status = self._process.poll()
        if status is None:
            try:
                status = self._process.wait(timeout=_GONE_WAIT)
            except subprocess.TimeoutExpired:
                return self.abandon(ServerError(
                    "server", f"zor serve closed its output during {op} but did not end"))
        self._broken = f"it ended with status {status}"
        return ServerError("server", f"zor serve ended with status {status} during {op}")

    def close(self) -> None:
        """Asks the server to close and waits for it to end, CLOSE_TIMEOUT at
        most for each, then kills it."""
        if self._process.poll() is None and self._broken is None:
            try:
                self.request("close", timeout=CLOSE_TIMEOUT)
            except ServerError:
                pass
        stdin = self._process.stdin
        if stdin is not None:
            try:
                stdin.close()
            except OSError:
                pass  # a server gone already
        try:
            self._process.wait(timeout=CLOSE_TIMEOUT)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        self._reader.join(timeout=_GONE_WAIT)
        if not self._reader.is_alive() and self._process.stdout is not None:
            self._process.stdout.close()

    @property
    def pid(self) -> int:
        """The process id of zor serve."""
        return self._process.pid
