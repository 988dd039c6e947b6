# SPDX-License-Identifier: Apache-2.0
"""The object evaluate returns, as typed dictionaries: the fields of zor
evaluate --json (docs/protocol/evaluate.response.json), each named."""

from typing import Dict, List, Literal, Optional, TypedDict

Ending = Literal["component", "group", "no-test-left", "skipped-only", "implausible",
                 "contradiction"]
"""How a played session ended."""

# TypedDict's functional form: the keys with '-' are not identifiers.
Endings = TypedDict("Endings", {"no-test-left": float, "skipped-only": float,
                                "implausible": float, "contradiction": float})
Endings.__doc__ = "Runs that ended without a conclusion, by ending."


class Mean(TypedDict):
    """A mean over the runs (tests asked, or their cost), its standard error
    and whether it is exact, the 95th percentile, and the mean over the runs
    that isolated the fault."""

    mean: Optional[float]
    mean_se: Optional[float]
    mean_exact: bool
    p95: Optional[float]
    mean_to_isolation: Optional[float]
    mean_to_isolation_se: Optional[float]
    mean_to_isolation_exact: bool


class ComponentMean(TypedDict):
    """A component's mean, its standard error and exactness, and the 95th
    percentile."""

    mean: Optional[float]
    mean_se: Optional[float]
    mean_exact: bool
    p95: Optional[float]


class ComponentMeasures(TypedDict):
    """The figures of the sessions played with one component faulty: each
    rate with its standard error, exactness and Wilson interval."""

    index: int
    name: str
    detection: float
    sessions: float
    runs: int
    exact: bool
    correct: float
    correct_se: Optional[float]
    correct_exact: bool
    correct_ci95: List[float]
    group: float
    group_se: Optional[float]
    group_exact: bool
    group_ci95: List[float]
    wrong: float
    wrong_se: Optional[float]
    wrong_exact: bool
    wrong_ci95: List[float]
    none: float
    none_se: Optional[float]
    none_exact: bool
    none_ci95: List[float]
    tests: ComponentMean
    cost: ComponentMean


class UsedTest(TypedDict):
    """How many runs asked a test."""

    index: int
    name: str
    sessions: float


class SessionPlayed(TypedDict):
    """One session played: the faulty component, the run, how it ended, the
    components named, the tests asked with their answers ("P"/"F" each),
    the cost, and the branch's probability within its run."""

    component: int
    run: int
    end: Ending
    named: List[int]
    tests: List[int]
    answers: str
    cost: float
    weight: float


class Measures(TypedDict):
    """The figures of one rule over every session played."""

    sessions: float
    sessions_branches: float
    distinct_sessions: float
    exact_components: int
    sampled_components: int
    detection_rate: float
    isolation_rate: float
    isolation_rate_se: Optional[float]
    isolation_rate_exact: bool
    isolation_rate_ci95: List[float]
    group_isolation_rate: float
    group_isolation_rate_se: Optional[float]
    group_isolation_rate_exact: bool
    group_isolation_rate_ci95: List[float]
    wrong_rate: float
    wrong_rate_se: Optional[float]
    wrong_rate_exact: bool
    wrong_rate_ci95: List[float]
    none_rate: float
    none_rate_se: Optional[float]
    none_rate_exact: bool
    none_rate_ci95: List[float]
    contradictions: float
    endings: Endings
    tests: Mean
    cost: Mean
    conclusion_sizes: Dict[str, float]
    suspects_left_sizes: Dict[str, float]
    session_lengths: Dict[str, float]
    components: List[ComponentMeasures]
    tests_used: List[UsedTest]
    tests_never_asked: List[str]
    confusion: List[List[float]]
    confusion_wrong: List[List[float]]
    no_conclusion: List[float]
    sessions_played: List[SessionPlayed]


class Difference(TypedDict):
    """A rule's difference from the rule it is paired with, its standard
    error, exactness, z score and whether it is significant."""

    difference: Optional[float]
    se: Optional[float]
    exact: bool
    z: Optional[float]
    significant: bool


class Differences(TypedDict):
    """The paired differences of a compared rule."""

    group_isolation_rate: Difference
    tests_mean: Difference
    cost_mean: Difference


class _ComparedRuleRequired(Measures):
    rule: str
    ratio_to_bound: Optional[float]
    ratio_to_least_tests: Optional[float]
    ratio_to_least_tests_se: float


class ComparedRule(_ComparedRuleRequired, total=False):
    """One rule of evaluate(compare=True): its measures, its ratios to the
    bounds, and for every rule but the default choice the rule it is paired
    with and the differences."""

    against: str
    difference: Differences


class Bounds(TypedDict):
    """The least any rule could do on the model."""

    classes: int
    entropy_bits: Optional[float]
    least_mean_tests: Optional[float]
    least_mean_tests_at_stop: Optional[float]


class _EvaluationRequired(TypedDict):
    zor_version: str
    schema: int
    model: str
    model_absolute: str
    partial: bool
    sessions_done: int
    sessions_planned: int
    stop: float
    runs: int
    seed: int
    confirm: bool
    answers: Literal["model", "coin"]
    components: List[str]
    tests: List[str]
    lower_bound_bits: Optional[float]
    bounds: Bounds


class Evaluation(_EvaluationRequired, total=False):
    """What evaluate returns: the model, the settings, the bounds, and either
    rule and measures or, with compare=True, comparison; costs and
    costs_absolute when a costs file was given."""

    costs: str
    costs_absolute: str
    rule: str
    measures: Measures
    comparison: List[ComparedRule]
