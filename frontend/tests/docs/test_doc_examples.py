"""The doc test's own rules: the presets check of `ci` and `presets` blocks,
the `ci` block's tie to .ci/run, how CI runs such a block, and the scratch
folder as HOME."""

import subprocess
import sys
from pathlib import Path
from typing import List

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import doc_examples  # noqa: E402

SOURCE = HERE.parents[2]


@pytest.fixture(scope="module")
def presets() -> doc_examples.Presets:
    return doc_examples.presets_of(SOURCE)


def block(lines: List[str], directive: str = "presets", argument: str = "") -> doc_examples.Block:
    return doc_examples.Block(Path("doc.md"), 1, lines, directive, argument)


@pytest.mark.parametrize("line, fault", [
    ("cmake --preset release && cmake --build --preset release && cpack --preset linux", None),
    ("cmake --workflow --preset windows-cross-x86 && cpack --preset win32", None),
    ("cmake --workflow --preset test && cmake --install build/release --prefix /opt/zor", None),
    ("scripts/install-deps && cmake --workflow --preset test   # the whole suite", None),
    # the line the first Windows release printed: no configure, no build before cpack
    ("cpack --preset win64 # after cmake --build --preset windows-cross",
     "'windows-cross' (build/windows-cross), which is not configured and built"),
    ("cmake --preset windows-cross && cpack --preset win64", "not configured and built"),
    ("cmake --build --preset windows-cross",
     "'windows-cross' (build/windows-cross), which is not configured before it"),
    ("cmake --preset release && cmake --build --preset release && cpack --preset win32",
     "'windows-cross-x86' (build/windows-cross-x86), which is not configured and built"),
    ("cmake --preset release; ctest --preset windows-cross", "which is not configured"),
    ("cmake --preset relase", "no configure preset 'relase'"),
    ("cmake --workflow --preset release", "no workflow preset 'release'"),
    ("cmake --preset release && ctest --preset linux", "no test preset 'linux'"),
    ("cmake --preset release && cmake --install build/release", "build/release is not the folder"),
    ("cmake --workflow --preset test && cmake --install build/diagnose",
     "build/diagnose is not the folder"),
    ("man zor", "names no preset"),
])
def test_presets_check(presets: doc_examples.Presets, line: str, fault: str) -> None:
    failures: List[str] = []
    doc_examples.check_presets(block([line]), presets, failures)
    if fault is None:
        assert failures == []
    else:
        assert len(failures) == 1 and fault in failures[0], failures


def test_presets_check_follows_the_lines_of_a_block(presets: doc_examples.Presets) -> None:
    failures: List[str] = []
    doc_examples.check_presets(block(["cmake --preset windows-cross",
                                      "# built on the next line",
                                      "cmake --build --preset windows-cross",
                                      "cpack --preset win64"]), presets, failures)
    assert failures == []


@pytest.mark.parametrize("script, argument, fault", [
    ("python3 doc_examples.py --source . --ci-block packages\n", "packages", None),
    ("python3 doc_examples.py --source . --ci-block packages-linux\n", "packages", "does not run"),
    ("# --ci-block packages is run below\n", "packages", None),
    ("cpack --preset linux\n", "packages", "does not run the block"),
    ("python3 doc_examples.py --ci-block packages\n", "", "needs a name"),
])
def test_a_ci_block_is_one_that_ci_runs(tmp_path: Path, script: str, argument: str,
                                        fault: str) -> None:
    (tmp_path / ".ci").mkdir()
    (tmp_path / ".ci" / "run").write_text(script)
    failures: List[str] = []
    doc_examples.check_ci_block(block(["true"], "ci", argument), tmp_path, failures)
    if fault is None:
        assert failures == []
    else:
        assert len(failures) == 1 and fault in failures[0], failures


def run_script(*arguments: str) -> "subprocess.CompletedProcess[str]":
    return subprocess.run([sys.executable, str(HERE / "doc_examples.py"), *arguments],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def test_ci_runs_each_line_and_stops_at_the_first_that_fails(tmp_path: Path) -> None:
    doc = tmp_path / "doc.md"
    doc.write_text("<!-- doc-test: ci steps -->\n```sh\ntouch \"$MARK\".1\n"
                   "false && true   # a failure inside a list\ntouch \"$MARK\".2\n```\n\n"
                   "<!-- doc-test: ci other -->\n```sh\nfalse\n```\n")
    mark = tmp_path / "mark"
    done = subprocess.run([sys.executable, str(HERE / "doc_examples.py"), "--source", str(SOURCE),
                           "--doc", str(doc), "--ci-block", "steps"],
                          env={"PATH": "/usr/bin:/bin", "MARK": str(mark)},
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert done.returncode == 1, done.stdout
    assert "doc.md:4: exited 1" in done.stdout
    assert (tmp_path / "mark.1").exists() and not (tmp_path / "mark.2").exists()
    missing = run_script("--source", str(SOURCE), "--doc", str(doc), "--ci-block", "nosuch")
    assert missing.returncode == 1 and "no block <!-- doc-test: ci nosuch -->" in missing.stdout


def test_the_scratch_folder_is_home(tmp_path: Path) -> None:
    doc = tmp_path / "doc.md"
    doc.write_text("```text\n$ echo ~ $HOME\n<dir> <dir>\n```\n")
    done = run_script("--source", str(SOURCE), "--build-dir", str(tmp_path), "--doc", str(doc))
    assert done.returncode == 0, done.stdout


def test_inline_commands_name_presets_that_exist(tmp_path: Path,
                                                 presets: doc_examples.Presets) -> None:
    doc = tmp_path / "doc.md"
    doc.write_text("Run `cmake --workflow --preset\ntest`, then `cpack --preset linux`;\n"
                   "`ctest --preset tsan` and `cmake --preset sanitise`.\n"
                   "```text\n`cpack --preset nosuch` inside a block is not running text\n```\n")
    failures: List[str] = []
    assert doc_examples.check_inline_presets(doc, presets, failures) == 4
    assert failures == ["doc.md:3: `cmake --preset sanitise`: no configure preset 'sanitise' "
                        "(cmake --list-presets=all)"]


@pytest.mark.parametrize("fence, fault", [
    ("```sh", True), ("```bash", True), ("```shell", True), ("```text", False), ("```", False),
    ("<!-- doc-test: presets a full build -->\n```sh", False),
])
def test_a_shell_block_without_prompts_needs_a_directive(tmp_path: Path, fence: str,
                                                         fault: bool) -> None:
    doc = tmp_path / "doc.md"
    doc.write_text(f"{fence}\ncmake --workflow --preset test\n```\n\n```text\n$ true\n```\n")
    done = run_script("--source", str(SOURCE), "--build-dir", str(tmp_path), "--doc", str(doc))
    assert done.returncode == (1 if fault else 0), done.stdout
    assert ("a block of shell commands that no test runs" in done.stdout) == fault


@pytest.mark.parametrize("sanitized", [False, True])
def test_an_unsanitized_block_runs_only_against_a_plain_build(tmp_path: Path,
                                                              sanitized: bool) -> None:
    doc = tmp_path / "doc.md"
    doc.write_text("<!-- doc-test: unsanitized -->\n```text\n$ echo ran\nnot what it prints\n```\n\n"
                   "```text\n$ echo always\nalways\n```\n")
    done = run_script("--source", str(SOURCE), "--build-dir", str(tmp_path), "--doc", str(doc),
                      *(["--sanitized"] if sanitized else []))
    assert done.returncode == (0 if sanitized else 1), done.stdout
    assert ("doc.md:2 (a build with sanitizers)" in done.stdout) == sanitized
    assert ("`echo ran` prints otherwise" in done.stdout) != sanitized
