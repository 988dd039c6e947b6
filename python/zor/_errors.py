# SPDX-License-Identifier: Apache-2.0
"""The errors of the package: one class per kind of failure, each carrying the
server's code and message."""

import builtins
from typing import Dict, Optional, Type


class Error(Exception):
    """A request zor serve refused, or a server that could not be reached or
    broke the protocol: every failure of the package. code is the server's
    error code ("server" or "timeout" for the server itself), message its
    words."""

    def __init__(self, code: str, message: str) -> None:
        super().__init__(f"{code}: {message}")
        self.code: str = code
        self.message: str = message


class ProtocolError(Error):
    """The request was not understood (malformed, bad-request, unknown-op)."""


class SessionError(Error):
    """The request came out of order (no-session, session-open)."""


class TestError(Error):
    """A test or a part that cannot take the request (unknown-test,
    unknown-component, already-known, not-answered, nothing-to-undo,
    no-recommendation)."""

    __test__ = False  # not a test class, for pytest


class ContradictionError(Error):
    """The outcomes so far contradict the model; undo one first."""


class RepairedError(Error):
    """The unit is repaired and the session has ended (repaired); undo the
    last replacement to go on."""


class ModelError(Error):
    """The model cannot be read or does not load."""


class InputError(Error):
    """A results, costs, repair-costs or test instructions file was refused;
    the message names which."""


class LibraryError(Error):
    """The reasoner library failed."""


class EvaluateError(Error):
    """The evaluation failed."""


class BusyError(Error):
    """Another zor kept the library's exchange directory for the whole wait
    (Windows, where one directory serves the machine; code "busy"): the
    request can be tried again. waited is the seconds zor waited (its --wait,
    the wait= of Session and evaluate)."""

    def __init__(self, code: str, message: str, waited: Optional[int] = None) -> None:
        super().__init__(code, message)
        self.waited: Optional[int] = waited


class ServerError(Error):
    """zor serve could not be started, ended, or answered outside the protocol
    (code "server"), or stopped because its log could not be written (code
    "log"); the server is ended and the session cannot go on."""


class TimeoutError(ServerError, builtins.TimeoutError):
    """zor serve sent nothing for the request's time-out (code "timeout");
    the server is ended. Also a built-in TimeoutError."""


_BY_CODE: Dict[str, Type[Error]] = {
    "malformed": ProtocolError,
    "bad-request": ProtocolError,
    "unknown-op": ProtocolError,
    "no-session": SessionError,
    "session-open": SessionError,
    "unknown-test": TestError,
    "already-known": TestError,
    "not-answered": TestError,
    "nothing-to-undo": TestError,
    "no-recommendation": TestError,
    "contradiction": ContradictionError,
    "unknown-component": TestError,
    "repaired": RepairedError,
    "model": ModelError,
    "input": InputError,
    "library": LibraryError,
    "evaluate": EvaluateError,
    "log": ServerError,
    "busy": BusyError,
}


def error_from(code: str, message: str, waited: Optional[int] = None) -> Error:
    """The exception for an error response; an unknown code gives Error.
    waited: a busy error's seconds waited."""
    if code == "busy":
        return BusyError(code, message, waited)
    return _BY_CODE.get(code, Error)(code, message)
