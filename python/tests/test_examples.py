"""The documented examples (python/README.md and the package's docstring)
pass mypy --strict against the package, as a station's typed program would
use them."""

import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import List

import pytest

import zor

ROOT = Path(__file__).resolve().parents[2]


def examples() -> List[str]:
    readme = (ROOT / "python" / "README.md").read_text()
    found = re.findall(r"```python\n(.*?)```", readme, re.S)
    doc = zor.__doc__ or ""
    indented = re.findall(r"\n((?:    .*\n|\n)+)", doc)
    found += ["import zor\n\n" + "\n".join(l[4:] for l in block.splitlines()) + "\n"
              for block in indented if "zor." in block]
    return found


def test_the_documented_examples_are_found() -> None:
    # The README's and the docstring's: a change that hides one fails here.
    assert len(examples()) >= 3


@pytest.mark.parametrize("index", range(3))
def test_a_documented_example_passes_mypy_strict(tmp_path: Path, index: int) -> None:
    mypy = shutil.which("mypy")
    if mypy is None:
        pytest.skip("mypy is not installed")
    source = tmp_path / f"example{index}.py"
    source.write_text(examples()[index])
    done = subprocess.run([mypy, "--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
                           str(source)], capture_output=True, text=True,
                          env={"MYPYPATH": str(ROOT / "python"), "PATH": "/usr/bin:/bin"})
    assert done.returncode == 0, done.stdout + done.stderr


def test_help_shows_no_forward_reference() -> None:
    import pydoc
    text = pydoc.render_doc(zor.Session, renderer=pydoc.plaintext)
    assert "ForwardRef" not in text
    assert "timeout" in text and "TimeoutError" in text


def test_every_public_class_and_function_has_a_docstring() -> None:
    # Type aliases (Verdict, Outcome, ...) are documented by the string under
    # them in the source; Python keeps no docstring for them.
    import inspect
    missing = []
    for name in zor.__all__:
        value = getattr(zor, name)
        if not (inspect.isclass(value) or inspect.isfunction(value)):
            continue
        if not value.__doc__:
            missing.append(name)
        if inspect.isclass(value) and value.__module__.startswith("zor"):
            for attr, member in vars(value).items():
                if (not attr.startswith("_") or attr in ("__init__", "__enter__", "__exit__")) \
                        and inspect.isfunction(member) and not member.__doc__ and attr != "__init__":
                    missing.append(f"{name}.{attr}")
    assert not missing, missing


# Each typed dictionary of the evaluate result against its part of the
# closed schema: the same keys, the same required ones.
_SCHEMA_PARTS = {
    "Evaluation": ("properties", "result"),
    "Measures": ("$defs", "measures"),
    "ComparedRule": ("$defs", "compared_rule"),
    "ComponentMeasures": ("$defs", "component"),
    "Mean": ("$defs", "mean"),
    "ComponentMean": ("$defs", "component_mean"),
    "Difference": ("$defs", "difference"),
    "SessionPlayed": ("$defs", "session"),
}


@pytest.mark.parametrize("name", sorted(_SCHEMA_PARTS))
def test_the_typed_evaluate_result_is_the_schema(name: str) -> None:
    import json
    schema = json.loads((ROOT / "docs" / "protocol" / "evaluate.response.json").read_text())
    part = schema
    for key in _SCHEMA_PARTS[name]:
        part = part[key]
    assert part["additionalProperties"] is False
    typed = getattr(zor, name)
    assert set(typed.__required_keys__) | set(typed.__optional_keys__) == set(part["properties"])
    assert set(typed.__required_keys__) == set(part["required"])
