"""The rows of a state (suspects, tests, candidates) are the objects their
classes' own constructors make: equal, hashed alike, frozen, and every field
set, on a state of zor serve; a state asked again unchanged is the one read
before, a changed one is read."""

import dataclasses
from typing import Any

import pytest

import zor
from conftest import RANDOM100, zor_program


def rebuilt(row: Any) -> Any:
    return type(row)(**{f.name: getattr(row, f.name) for f in dataclasses.fields(row)})


def test_every_row_is_what_its_constructor_makes() -> None:
    with zor.Session(RANDOM100, zor=zor_program()) as s:
        state = s.record(s.state().candidates[0].test, "fail")
    rows = [*state.suspects, *state.tests, *state.candidates]
    assert len(state.suspects) == 100 and len(state.tests) == 100 and state.candidates
    for row in rows:
        again = rebuilt(row)
        assert row == again and hash(row) == hash(again) and repr(row) == repr(again)
        assert set(vars(row)) == {f.name for f in dataclasses.fields(row)}
        with pytest.raises(dataclasses.FrozenInstanceError):
            row.index = 0
    assert state.recommended is not None and state.recommended.reason == state.rule


def test_an_unchanged_state_is_the_state_read_before_and_a_changed_one_is_read() -> None:
    with zor.Session(RANDOM100, zor=zor_program()) as s:
        opened = s.state()
        test = opened.candidates[0].test
        recorded = s.record(test, "fail")
        again = s.state()
        assert again is recorded
        assert recorded is not opened and recorded.raw != opened.raw
        undone = s.undo()
        assert undone is not recorded and undone.raw != recorded.raw
        assert s.state() is undone
