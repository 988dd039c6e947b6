"""The errors of the package: one class per kind of failure, each carrying the
server's code and message."""

from typing import Dict, Type


class Error(Exception):
    """A request zor serve refused, or a server that could not be reached."""

    def __init__(self, code: str, message: str) -> None:
        super().__init__(f"{code}: {message}")
        self.code = code
        self.message = message


class ProtocolError(Error):
    """The request was not understood (malformed, bad-request, unknown-op)."""


class SessionError(Error):
    """The request came out of order (no-session, session-open)."""


class TestError(Error):
    """A test that cannot take the request (unknown-test, already-known,
    not-answered, nothing-to-undo, no-recommendation)."""

    __test__ = False  # not a test class, for pytest


class ContradictionError(Error):
    """The outcomes so far contradict the model; undo one first."""


class ModelError(Error):
    """The model cannot be read or does not load."""


class InputError(Error):
    """A results or costs file was refused."""


class LibraryError(Error):
    """The reasoner library failed."""


class EvaluateError(Error):
    """The evaluation failed."""


class ServerError(Error):
    """zor serve could not be started, ended, or answered outside the protocol
    (code "server"), or stopped because its log could not be written (code
    "log")."""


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
    "model": ModelError,
    "input": InputError,
    "library": LibraryError,
    "evaluate": EvaluateError,
    "log": ServerError,
}


def error_from(code: str, message: str) -> Error:
    """The exception for an error response; an unknown code gives Error."""
    return _BY_CODE.get(code, Error)(code, message)
