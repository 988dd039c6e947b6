"""zor for Python: the decisions of a zor diagnosis session (ranking with ties,
ambiguity groups, conclusion, recommended test, path and cost) for a
station's own program, through zor serve.

    with zor.Session("model.csv") as s:
        state = s.record("T2", "fail")
        if state.conclusion is not None:
            print(state.conclusion.members)
"""

import os
from types import TracebackType
from typing import Any, Dict, Iterable, Optional, Tuple, Type, Union

from ._errors import (ContradictionError, Error, EvaluateError, InputError, LibraryError,
                      ModelError, ProtocolError, RepairedError, ServerError, SessionError,
                      TestError)
from ._server import PathLike, Progress, Server, find_zor
from ._state import (Action, Candidate, Conclusion, Group, Replacement, State, Step, Suspect,
                     Tally, Test, state_from)
from ._version import __version__

__all__ = [
    "Session", "evaluate", "find_zor", "State", "Suspect", "Group", "Conclusion", "Candidate",
    "Test", "Step", "Replacement", "Action", "Tally", "Error", "ProtocolError", "SessionError",
    "TestError", "ContradictionError", "RepairedError", "ModelError", "InputError",
    "LibraryError", "EvaluateError", "ServerError", "__version__",
]

# An outcome: "pass" or "fail" ("passed", "failed"), or True for a pass.
Outcome = Union[str, bool]


def _outcome_word(outcome: Outcome) -> str:
    if isinstance(outcome, bool):
        return "pass" if outcome else "fail"
    return outcome


def _settings(stop: float, choose: str, strategy: int) -> Dict[str, Any]:
    return {"stop": stop, "choose": choose, "strategy": strategy}


class Session:
    """A diagnosis session in its own zor serve, opened on entering the
    context and closed on leaving it."""

    def __init__(self, model: PathLike, results: Optional[PathLike] = None,
                 costs: Optional[PathLike] = None, stop: float = 0.95, choose: str = "info",
                 strategy: int = 1, *, repair_costs: Optional[PathLike] = None,
                 check_cost: Optional[float] = None, exact: bool = False,
                 zor: Optional[PathLike] = None, library: Optional[PathLike] = None,
                 log: Optional[PathLike] = None) -> None:
        self._open: Dict[str, Any] = {"model": os.path.abspath(model),
                                      **_settings(stop, choose, strategy)}
        if repair_costs is not None:
            # A repair: the state's action is a test or a replacement, and
            # replace() records a replacement with the check's result.
            self._open["repair_costs"] = os.path.abspath(repair_costs)
            self._open["exact"] = exact
            if check_cost is not None:
                self._open["check_cost"] = check_cost
        if results is not None:
            self._open["results"] = os.path.abspath(results)
        if costs is not None:
            self._open["costs"] = os.path.abspath(costs)
        self._zor, self._library, self._log = zor, library, log
        self._server: Optional[Server] = None
        self._state: Optional[State] = None

    def __enter__(self) -> "Session":
        self._server = Server(self._zor, self._library, self._log)
        try:
            self._state = state_from(self._server.request("open", self._open))
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def close(self) -> None:
        if self._server is not None:
            self._server.close()
            self._server = None

    def _request(self, op: str, **fields: Any) -> State:
        if self._server is None:
            raise SessionError("no-session", "the session is not open: use it in a with block")
        self._state = state_from(self._server.request(op, fields))
        return self._state

    def record(self, test: str, outcome: Outcome) -> State:
        """Records one test's outcome; the state after it."""
        return self._request("record", test=test, outcome=_outcome_word(outcome))

    def record_all(self, outcomes: Iterable[Tuple[str, Outcome]]) -> State:
        """Records several outcomes in one engine run; the state after them."""
        return self._request("record", outcomes=[{"test": t, "outcome": _outcome_word(o)}
                                                 for t, o in outcomes])

    def undo(self, test: Optional[str] = None) -> State:
        """Takes back a test's answer or skip, by default the last one."""
        return self._request("undo") if test is None else self._request("undo", test=test)

    def skip(self, test: Optional[str] = None) -> State:
        """Puts a test aside, by default the recommended one."""
        return self._request("skip") if test is None else self._request("skip", test=test)

    def replace(self, fixed: bool, component: Optional[str] = None) -> State:
        """Records a replacement, by default the recommended one, and whether
        the check after it passed (fixed ends the repair; not fixed leaves
        the part known good); the state after it."""
        if component is None:
            return self._request("replace", fixed=fixed)
        return self._request("replace", fixed=fixed, component=component)

    def state(self) -> State:
        """The decision on the evidence so far."""
        return self._request("state")


def evaluate(model: PathLike, *, costs: Optional[PathLike] = None, stop: float = 0.95,
             choose: str = "info", strategy: int = 1, runs: Optional[int] = None,
             seed: Optional[int] = None, jobs: Optional[int] = None, compare: bool = False,
             progress: Optional[Progress] = None, zor: Optional[PathLike] = None,
             library: Optional[PathLike] = None) -> Dict[str, Any]:
    """The object of zor evaluate --json on the model; progress, when given,
    is called with each progress line while the evaluation runs."""
    fields: Dict[str, Any] = {"model": os.path.abspath(model), **_settings(stop, choose, strategy),
                              "compare": compare, "progress": progress is not None}
    if costs is not None:
        fields["costs"] = os.path.abspath(costs)
    for key, value in (("runs", runs), ("seed", seed), ("jobs", jobs)):
        if value is not None:
            fields[key] = value
    server = Server(zor, library)
    try:
        return server.request("evaluate", fields, progress)
    finally:
        server.close()
