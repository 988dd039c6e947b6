# SPDX-License-Identifier: Apache-2.0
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
from typing import Any, Dict, Iterable, Literal, Optional, Tuple, Type, Union, cast

from ._errors import (ContradictionError, Error, EvaluateError, InputError, LibraryError,
                      ModelError, ProtocolError, RepairedError, ServerError, SessionError,
                      TestError, TimeoutError, BusyError)
from ._server import (CLOSE_TIMEOUT, DEFAULT_TIMEOUT, MAX_WAIT, PathLike, Progress, Server,
                      find_zor, refuse_not_finite)
from ._evaluation import (Bounds, ComparedRule, ComponentMeasures, ComponentMean, Difference,
                          Differences, Ending, Endings, Evaluation, Mean, Measures,
                          SessionPlayed, UsedTest)
from ._state import (Action, Answer, Candidate, Chosen, Conclusion, ConclusionKind, Group, Instruction,
                     Replacement, State, Step, Suspect, Tally, Test, TestOutcome, Verdict,
                     state_from)
from ._version import __version__

__all__ = [
    "Session", "evaluate", "find_zor", "State", "Suspect", "Group", "Conclusion", "Candidate", "Instruction",
    "Test", "Step", "Replacement", "Action", "Tally", "Error", "ProtocolError", "SessionError", "TestError", "ContradictionError", "RepairedError",
    "ModelError", "InputError", "LibraryError", "EvaluateError", "ServerError", "TimeoutError",
    "BusyError", "MAX_WAIT", "Verdict", "ConclusionKind", "TestOutcome", "Answer", "Chosen", "Outcome", "PathLike",
    "Progress", "DEFAULT_TIMEOUT", "CLOSE_TIMEOUT", "Evaluation", "Measures", "ComparedRule",
    "ComponentMeasures", "ComponentMean", "Mean", "Bounds", "Difference", "Differences",
    "Ending", "Endings", "SessionPlayed", "UsedTest", "__version__",
]

Outcome = Union[Literal["pass", "fail", "passed", "failed"], bool]
"""A test's outcome as a station gives it: "pass" or "fail" ("passed",
"failed"), or True for a pass and False for a failure."""


def _outcome_word(outcome: Outcome) -> str:
    if isinstance(outcome, bool):
        return "pass" if outcome else "fail"
    return outcome


def _settings(stop: float, choose: str, strategy: int) -> Dict[str, Any]:
    return {"stop": stop, "choose": choose, "strategy": strategy}


def _evaluate_fields(model: PathLike, costs: Optional[PathLike], stop: float, choose: str,
                     strategy: int, runs: Optional[int], seed: Optional[int], jobs: Optional[int],
                     compare: bool) -> Dict[str, Any]:
    """The fields of an evaluate request, checked for numbers JSON cannot carry."""
    fields: Dict[str, Any] = {"model": os.path.abspath(model), **_settings(stop, choose, strategy),
                              "compare": compare, "progress": True}
    if costs is not None:
        fields["costs"] = os.path.abspath(costs)
    for key, value in (("runs", runs), ("seed", seed), ("jobs", jobs)):
        if value is not None:
            fields[key] = value
    refuse_not_finite("evaluate", fields)
    return fields


def _state_of(server: Server, op: str, result: Dict[str, Any]) -> State:
    """The typed state of a result; a result that is not a state ends the
    server with a ServerError."""
    try:
        return state_from(result)
    except (KeyError, TypeError, ValueError, AttributeError) as e:
        raise server.abandon(ServerError(
            "server", f"zor serve answered {op} with a result that is not a state: "
                      f"{type(e).__name__} {e}")) from None


class Session:
    """A diagnosis session in its own zor serve, opened on entering the
    context and closed on leaving it.

    model: the model file; results, costs: a station's results and costs
    files; tests: what each test is, a test-instructions file (by default
    MODEL.tests.csv beside the model, when there is one), the recommended
    test's given in State.instruction; stop: the fault probability at which one component is concluded
    (0 to 1); choose: how the next test is chosen ("info" or "score");
    strategy: the library's strategy (1 or 3); confirm: ask a confirming
    test before concluding, as zor session does (False: conclude at once, as
    zor session --no-confirm); zor: the zor program (see
    find_zor); library: the reasoner library zor loads; log: a log file for
    zor serve --log; timeout: the longest the server may stay silent during
    one request, in seconds (DEFAULT_TIMEOUT, 60; None waits without limit),
    after which TimeoutError is raised and the server is ended; wait: the
    seconds zor waits while another zor uses the library's exchange
    directory (Windows; zor's --wait, 0 to MAX_WAIT; None: zor's default),
    after which the request raises BusyError.

    Every failure raises an Error subclass."""

    def __init__(self, model: PathLike, results: Optional[PathLike] = None,
                 costs: Optional[PathLike] = None, stop: float = 0.95,
                 choose: Literal["info", "score"] = "info", strategy: Literal[1, 3] = 1, *,
                 confirm: bool = True, tests: Optional[PathLike] = None,
                 repair_costs: Optional[PathLike] = None, check_cost: Optional[float] = None,
                 exact: bool = False, zor: Optional[PathLike] = None,
                 library: Optional[PathLike] = None, log: Optional[PathLike] = None,
                 timeout: Optional[float] = DEFAULT_TIMEOUT,
                 wait: Optional[int] = None) -> None:
        self._open: Dict[str, Any] = {"model": os.path.abspath(model),
                                      **_settings(stop, choose, strategy), "confirm": confirm}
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
        if tests is not None:
            self._open["tests"] = os.path.abspath(tests)
        refuse_not_finite("open", self._open)
        self._zor, self._library, self._log = zor, library, log
        self._timeout = timeout
        self._wait = wait
        self._server: Optional[Server] = None
        self._state: Optional[State] = None

    def __enter__(self) -> "Session":
        """Starts zor serve and opens the session; the session."""
        self._server = Server(self._zor, self._library, self._log, self._timeout, self._wait)
        try:
            self._state = _state_of(self._server, "open",
                                    self._server.request("open", self._open, reuse=True))
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        """Closes the session."""
        self.close()

    def close(self) -> None:
        """Closes the session and ends its server (CLOSE_TIMEOUT at most before
        it is killed); closing twice does nothing."""
        if self._server is not None:
            self._server.close()
            self._server = None

    def _request(self, op: str, **fields: Any) -> State:
        """Sends one request of the open session; the state it answers."""
        if self._server is None:
            raise SessionError("no-session", "the session is not open: use it in a with block")
        result = self._server.request(op, fields, reuse=True)
        # The same object for an unchanged state: the state read before.
        if self._state is None or result is not self._state.raw:
            self._state = _state_of(self._server, op, result)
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

    def evaluate(self, model: PathLike, *, costs: Optional[PathLike] = None, stop: float = 0.95,
                 choose: Literal["info", "score"] = "info", strategy: Literal[1, 3] = 1,
                 runs: Optional[int] = None, seed: Optional[int] = None,
                 jobs: Optional[int] = None, compare: bool = False,
                 progress: Optional[Progress] = None) -> Evaluation:
        """As zor.evaluate, by this session's own server, which leaves the
        session as it is. On Windows, where one exchange directory serves
        the machine, the server's evaluation uses it under the server's own
        hold, where zor.evaluate beside an open session waits for the
        session's server to end (BusyError after wait)."""
        if self._server is None:
            raise SessionError("no-session", "the session is not open: use it in a with block")
        fields = _evaluate_fields(model, costs, stop, choose, strategy, runs, seed, jobs, compare)
        return cast(Evaluation, self._server.request("evaluate", fields, progress))


def evaluate(model: PathLike, *, costs: Optional[PathLike] = None, stop: float = 0.95,
             choose: Literal["info", "score"] = "info", strategy: Literal[1, 3] = 1,
             runs: Optional[int] = None, seed: Optional[int] = None, jobs: Optional[int] = None,
             compare: bool = False, progress: Optional[Progress] = None,
             zor: Optional[PathLike] = None, library: Optional[PathLike] = None,
             timeout: Optional[float] = DEFAULT_TIMEOUT,
             wait: Optional[int] = None) -> Evaluation:
    """The object of zor evaluate --json on the model, typed (Evaluation;
    docs/protocol/evaluate.response.json). costs, stop, choose and strategy as for Session;
    runs: sessions per component; seed: the sampling seed; jobs: worker
    processes; compare: also evaluate the other choice of test; progress:
    called with each progress object while the evaluation runs; timeout: the
    longest the server may stay silent, in seconds (the evaluation sends a
    progress line each second, so only a stalled one times out); wait: as for
    Session."""
    fields = _evaluate_fields(model, costs, stop, choose, strategy, runs, seed, jobs, compare)
    server = Server(zor, library, timeout=timeout, wait=wait)
    try:
        return cast(Evaluation, server.request("evaluate", fields, progress))
    finally:
        server.close()
