"""zor serve as a child process: one JSON request a line to it, one JSON
response a line back."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional, Union

from ._errors import ServerError, error_from

PathLike = Union[str, "os.PathLike[str]"]
Progress = Callable[[Dict[str, Any]], None]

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


class Server:
    """A running zor serve; ends it when closed."""

    def __init__(self, zor: Optional[PathLike] = None, library: Optional[PathLike] = None,
                 log: Optional[PathLike] = None) -> None:
        argv: List[str] = [find_zor(zor)]
        if library is not None:
            argv += ["--library", os.fspath(library)]
        argv.append("serve")
        if log is not None:
            argv += ["--log", os.fspath(log)]
        try:
            self._process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        except OSError as e:
            raise ServerError("server", f"cannot start {argv[0]}: {e}") from e
        self._next_id = 0

    def request(self, op: str, fields: Optional[Dict[str, Any]] = None,
                on_progress: Optional[Progress] = None) -> Dict[str, Any]:
        """Sends one request and returns its result; an error response raises
        the Error of its code, progress lines go to on_progress."""
        self._next_id += 1
        request_id = self._next_id
        line = json.dumps({"id": request_id, "op": op, **(fields or {})}) + "\n"
        stdin, stdout = self._process.stdin, self._process.stdout
        assert stdin is not None and stdout is not None
        try:
            stdin.write(line.encode("utf-8"))
            stdin.flush()
        except OSError as e:
            raise self._gone(op) from e
        while True:
            answer = stdout.readline()
            if not answer:
                raise self._gone(op)
            try:
                response = json.loads(answer.decode("utf-8"))
            except ValueError as e:
                raise ServerError("server", f"zor serve answered {op} with a line that is not "
                                            f"JSON: {answer[:200]!r}") from e
            if response.get("id") != request_id:
                raise ServerError("server", f"zor serve answered request {response.get('id')!r} "
                                            f"when {request_id} was asked")
            if "progress" in response:
                if on_progress is not None:
                    on_progress(response["progress"])
                continue
            if "error" in response:
                raise error_from(response["error"]["code"], response["error"]["message"])
            result: Dict[str, Any] = response["result"]
            return result

    def _gone(self, op: str) -> ServerError:
        status = self._process.poll()
        if status is None:
            try:
                status = self._process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                status = None
        how = "is not answering" if status is None else f"ended with status {status}"
        return ServerError("server", f"zor serve {how} during {op}")

    def close(self) -> None:
        """Asks the server to close and waits for it to end."""
        if self._process.poll() is None:
            try:
                self.request("close")
            except ServerError:
                pass
        for stream in (self._process.stdin, self._process.stdout):
            if stream is not None:
                try:
                    stream.close()
                except OSError:
                    pass  # a server gone already
        try:
            self._process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()

    @property
    def pid(self) -> int:
        return self._process.pid
