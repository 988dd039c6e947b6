# SPDX-License-Identifier: Apache-2.0
"""The decision state as typed values, read from the object zor serve sends."""

from dataclasses import dataclass, field
from typing import Any, Dict, List, Literal, Optional, Tuple, Union, cast

Verdict = Literal["recommend", "component", "group", "skipped only", "no test left",
                  "contradiction"]
"""What the state says: a test is recommended, one component or a group is
concluded, only skipped tests are left, no test is left, or the outcomes
contradict the model."""

ConclusionKind = Literal["component", "group", "skipped only", "no test left"]
"""What was concluded: one component, a group that no test tells apart, the
suspects that only skipped tests could split, or those no test left splits."""

TestOutcome = Literal["passed", "failed", "unknown"]
"""A test's outcome in the state."""

Answer = Literal["passed", "failed", "skipped"]
"""A step of the path: the test passed, failed or was put aside."""

Chosen = Literal["recommended", "typed", "results"]
"""How a step's test was chosen: the recommended one, another one named, or
a known result from the results file."""


@dataclass(frozen=True)
class Suspect:
    """A component in the ranking, most likely faulty first."""

    name: str
    index: int
    fault: Optional[float]  # None when the outcomes contradict the model
    rank: Optional[int]  # tied components share a rank; None in a contradiction
    tied: bool  # within the sampling noise of another component


@dataclass(frozen=True)
class Group:
    """Suspects that no test still open tells apart."""

    members: Tuple[str, ...]
    fault: float  # together
    identical_rows: bool  # no test of the model tells them apart


@dataclass(frozen=True)
class Conclusion:
    """What the session concluded: one component, a group, the suspects only
    skipped tests could split ("skipped only"), or those no test left can
    split ("no test left"); with their fault probability together and
    whether their model rows are identical."""

    kind: ConclusionKind
    members: Tuple[str, ...]
    fault: float
    identical_rows: bool


@dataclass(frozen=True)
class Candidate:
    """A test not yet run, as a candidate for the next one."""

    test: str
    index: int
    score: Optional[float]
    cost: float
    useless: bool  # cannot tell the suspects apart; never recommended
    near_best: bool  # within the noise of the recommended test
    recommended: bool
    reason: Optional[str]  # the recommended test: the rule; a useless one: why


@dataclass(frozen=True)
class Instruction:
    """What a test is, from the test-instructions file: its description and,
    when given, the procedure, the limits and a reference."""

    description: str
    procedure: Optional[str]
    limits: Optional[str]
    reference: Optional[str]


@dataclass(frozen=True)
class Test:
    """A test of the model with its outcome and predicted pass probability."""

    name: str
    index: int
    outcome: TestOutcome
    pass_probability: Optional[float]
    cost: float


@dataclass(frozen=True)
class Step:
    """One step of the session's path."""

    test: str
    index: int
    answer: Answer
    chosen: Chosen
    cost: float


@dataclass(frozen=True)
class Replacement:
    """A part replaced in a repair, with the check's result after it."""

    component: str
    index: int
    answer: str  # "fixed" or "not fixed" (the part is then known good)
    chosen: str  # "recommended" or "typed"
    cost: float  # the replacement's
    check_cost: float


@dataclass(frozen=True)
class Action:
    """A repair's next action, by the expected cost of the whole repair: a
    test to run or a part to replace (then the check)."""

    kind: str  # "test" or "replace"
    name: str  # the test's or the component's
    index: int
    cost: float  # the test's, or the replacement's
    check_cost: Optional[float]  # a replacement's check
    alike: Tuple[str, ...]  # a replacement: the suspects no test left tells from it
    repair_now: float  # the expected cost of repairing by replacements alone from here
    rule: str  # "repair rule" or "exact"


@dataclass(frozen=True)
class Tally:
    """What a repair paid for."""

    tests: int
    replacements: int
    checks: int
    test_cost: float
    replacement_cost: float
    check_cost: float
    total: float


@dataclass(frozen=True)
class State:
    """The whole decision on the evidence so far."""

    protocol: int
    consistent: bool  # False: no single faulty component explains the outcomes
    verdict: Verdict
    suspects: Tuple[Suspect, ...]
    groups: Tuple[Group, ...]
    conclusion: Optional[Conclusion]
    recommended: Optional[Candidate]
    candidates: Tuple[Candidate, ...]
    tests: Tuple[Test, ...]
    # Whether the outcomes are plausible under some explanation, when the
    # server's state says; None when it does not.
    plausible: Optional[bool]
    skipped: Tuple[str, ...]
    path: Tuple[Union[Step, Replacement], ...]
    # Of the tests run in the session (not the results it started from),
    # and in a repair of its replacements and checks too.
    cost: float
    stop: float
    rule: str
    raw: Dict[str, Any] = field(repr=False, compare=False)  # the object as sent
    # A repair (repair_costs at open): the next action (None once it ended),
    # what it paid for and how it ended ("fixed", "no-suspect-left", None).
    action: Optional[Action] = None
    tally: Optional[Tally] = None
    repair_end: Optional[str] = None
    # The recommended test's instruction; None without one.
    instruction: Optional[Instruction] = None


# The rows of a state (a Suspect, Test or Candidate: one per component or
# test) are made with their fields set at once, as their own __init__ would
# set them, without that __init__'s cost per field: a whole list in one loop,
# so no call per row either. Only for classes whose every field is given and
# that have no __post_init__.
_new = object.__new__


def _suspects(rows: List[Dict[str, Any]]) -> Tuple[Suspect, ...]:
    out = []
    for c in rows:
        row = _new(Suspect)
        row.__dict__.update(name=c["name"], index=c["index"], fault=c["fault"], rank=c["rank"],
                            tied=c["tied"])
        out.append(row)
    return tuple(out)


def _tests(rows: List[Dict[str, Any]]) -> Tuple[Test, ...]:
    out = []
    for t in rows:
        row = _new(Test)
        row.__dict__.update(name=t["name"], index=t["index"], outcome=t["outcome"],
                            pass_probability=t["pass"], cost=t["cost"])
        out.append(row)
    return tuple(out)


def _candidates(rows: List[Dict[str, Any]], rule: str) -> Tuple[Candidate, ...]:
    """The candidates; the recommended one's reason is the rule, a useless
    one's why it is."""
    out = []
    for c in rows:
        recommended = c["recommended"]
        useless = c["useless"]
        reason: Optional[str] = rule if recommended else c.get("why") if useless else None
        row = _new(Candidate)
        row.__dict__.update(test=c["name"], index=c["index"], score=c["score"], cost=c["cost"],
                            useless=useless, near_best=c["near_best"], recommended=recommended,
                            reason=reason)
        out.append(row)
    return tuple(out)


def _names(values: List[Any]) -> Tuple[str, ...]:
    return tuple(str(v) for v in values)


def _plausible(raw: Dict[str, Any]) -> Optional[bool]:
    value = raw.get("plausible")
    return value if isinstance(value, bool) else None


def _instruction(raw: Dict[str, Any]) -> Optional[Instruction]:
    rec = raw.get("recommended")
    ins = rec.get("instruction") if isinstance(rec, dict) else None
    if not isinstance(ins, dict):
        return None
    return Instruction(description=str(ins["description"]), procedure=ins.get("procedure"),
                       limits=ins.get("limits"), reference=ins.get("reference"))


def _step(p: Dict[str, Any]) -> Union[Step, Replacement]:
    if "replace" in p:
        return Replacement(component=p["replace"], index=p["component_index"], answer=p["answer"],
                           chosen=p["chosen"], cost=p["cost"], check_cost=p["check_cost"])
    return Step(test=p["test"], index=p["index"], answer=cast(Answer, p["answer"]),
                chosen=cast(Chosen, p["chosen"]), cost=p["cost"])


def _action(a: Optional[Dict[str, Any]]) -> Optional[Action]:
    if a is None:
        return None
    replace = a["kind"] == "replace"
    return Action(kind=a["kind"], name=a["component"] if replace else a["test"], index=a["index"],
                  cost=a["cost"], check_cost=a.get("check_cost"), alike=_names(a.get("alike", [])),
                  repair_now=a["repair_now"], rule=a["rule"])


def _tally(t: Optional[Dict[str, Any]]) -> Optional[Tally]:
    if t is None:
        return None
    return Tally(tests=t["tests"], replacements=t["replacements"], checks=t["checks"],
                 test_cost=t["test_cost"], replacement_cost=t["replacement_cost"],
                 check_cost=t["check_cost"], total=t["total"])


def state_from(raw: Dict[str, Any]) -> State:
    """The typed state of the object a state response carries."""
    rule = str(raw.get("rule", ""))
    candidates = _candidates(raw["candidates"], rule)
    recommended = next((c for c in candidates if c.recommended), None)
    conclusion = None
    if raw["conclusion"] is not None:
        c = raw["conclusion"]
        conclusion = Conclusion(kind=cast(ConclusionKind, c["kind"]), members=_names(c["members"]), fault=c["fault"],
                                identical_rows=c["identical_rows"])
    return State(
        protocol=raw["protocol"],
        consistent=raw["consistent"],
        verdict=cast(Verdict, raw["verdict"]),
        suspects=_suspects(raw["components"]),
        groups=tuple(Group(members=_names(g["members"]), fault=g["fault"],
                           identical_rows=g["identical_rows"]) for g in raw["groups"]),
        conclusion=conclusion,
        recommended=recommended,
        candidates=candidates,
        tests=_tests(raw["tests"]),
        plausible=_plausible(raw),
        skipped=_names(raw["skipped"]),
        path=tuple(_step(p) for p in raw["path"]),
        cost=raw["cost"],
        stop=raw["stop"],
        rule=rule,
        instruction=_instruction(raw),
        raw=raw,
        action=_action(raw.get("action")),
        tally=_tally(raw.get("tally")),
        repair_end=raw.get("repair_end"),
    )
