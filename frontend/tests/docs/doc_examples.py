#!/usr/bin/env python3
"""Runs every `$` command the documentation shows and compares its output
with the block printed under it, so that an example that no longer matches
fails the suite.

What it reads: README.md, python/README.md and docs/*.md (or the files
named with --doc). An example is a fenced block (```text, ```sh, ...) holding lines that start
with "$ ": each such line is a command, and the lines up to the next "$ "
line or the end of the block are what it prints (standard output and
standard error together, as a terminal shows them). In the shown output

  - a line holding only "..." (indented or not) stands for any lines, none
    included;
  - trailing blanks do not count.

Before the comparison both sides are normalised: the scratch folder's path
reads <dir>, the source tree's <source>, a session id (16 hexadecimal
digits in "session" or "(session ...)") 0123456789abcdef, a log record's "time" a fixed time.

Each command runs with bash in one scratch folder per document, in which
examples/, bench/, python/ and tests/ lead to the source tree's folders and
build/<preset> (diagnose, release) to the build tree under test, so the commands
run exactly as printed; HOME is that folder too, so what an example writes
below ~ (an install prefix, a consumer's build) stays in it, as do the files
it writes beside it (costs.csv, bad.csv); the folder is removed at the end.
A document's commands run in their order, so a later example may read what an
earlier one wrote.

Links between the documents are checked too: a relative link must name a
file that exists, and its #anchor a heading of that file (as the heading's
text reads in a link: lower case, punctuation dropped, blanks as hyphens).

Directives, an HTML comment on the line just before a block's opening fence
(a reader of the rendered page does not see it):

  <!-- doc-test: skip REASON -->   the block is not run (a Windows console,
                                    a terminal needed, a release build); the
                                    reason is printed with the count
  <!-- doc-test: run -->           a block without "$ " lines whose every
                                    line is a shell command, run as printed
                                    (the exit status must be 0; nothing
                                    compared)
  <!-- doc-test: unsanitized -->   a block of "$ " lines run as usual, but
                                    only against a build without sanitizers
                                    (--sanitized skips it): a program it
                                    builds by hand, without their runtime,
                                    cannot load an instrumented library
  <!-- doc-test: ci NAME -->        a block of shell commands too slow for the
                                    suite (full builds, the packages), which
                                    .ci/run runs as printed: it takes them
                                    from `doc_examples.py --ci-block NAME`, so
                                    the document and CI cannot drift. Here
                                    the block's presets are checked (below)
                                    and .ci/run must ask for NAME.
  <!-- doc-test: presets REASON --> a block of shell commands that is not
                                    run (REASON) and whose presets are
                                    checked (below).

The presets check, for `ci` and `presets` blocks: every `--preset NAME` of
`cmake`, `cmake --build`, `cmake --workflow`, `ctest` and `cpack` names a
preset of that kind that `cmake --list-presets=all` lists; a build or test
preset comes after (in the block) the configure of the configure preset it
uses (`cmake --preset X`, or a workflow that configures X), a package preset
after that configure and a build of it; and `cmake --install DIR` names the
build folder of a configure preset that the block builds before it. A
command of another program is not checked.

A block of shell commands (```sh, ```bash, ```shell) without "$ " lines
must carry one of these directives, so that none goes unchecked. And in the
running text every inline `cmake`, `ctest` or `cpack` command that names a
`--preset` must name one of that kind that exists.

New directives go in `main` (those that decide whether a block runs) and
`run_block`.
"""

import argparse
import difflib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Set, Tuple

PROMPT = "$ "
WILDCARD = "..."
COMMAND_TIMEOUT_S = 60
DIRECTIVE = re.compile(r"^\s*<!--\s*doc-test:\s*(\w+)\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(```+)(.*)$")


@dataclass
class Command:
    line: int  # 1-based line of the "$ " line in the document
    text: str
    expected: List[str] = field(default_factory=list)


@dataclass
class Block:
    path: Path
    line: int  # 1-based line of the opening fence
    lines: List[str]
    directive: Optional[str] = None
    argument: str = ""
    language: str = ""  # the word after the opening fence

    def commands(self) -> List[Command]:
        out: List[Command] = []
        for i, text in enumerate(self.lines):
            if text.startswith(PROMPT):
                out.append(Command(self.line + 1 + i, text[len(PROMPT):]))
            elif out:
                out[-1].expected.append(text)
        return out


def blocks_of(path: Path) -> List[Block]:
    """Every fenced block of a Markdown file, with the directive before it."""
    lines = path.read_text(encoding="utf-8").split("\n")
    found: List[Block] = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence = m.group(1), m.group(2)
        start = i
        body: List[str] = []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(fence):
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        block = Block(path, start + 1, body, language=m.group(3).strip().split(" ")[0])
        if start > 0:
            d = DIRECTIVE.match(lines[start - 1])
            if d:
                block.directive, block.argument = d.group(1), d.group(2)
        found.append(block)
        i += 1
    return found


class Scratch:
    """The folder the commands run in, laid out like the source tree."""

    def __init__(self, source: Path, build: Path) -> None:
        self.dir = Path(tempfile.mkdtemp(prefix="zor-doc-examples-"))
        for name in ("examples", "bench", "python", "tests"):
            (self.dir / name).symlink_to(source / name)
        (self.dir / "build").mkdir()
        for preset in ("diagnose", "release"):
            (self.dir / "build" / preset).symlink_to(build)
        self.source = source

    def remove(self) -> None:
        shutil.rmtree(self.dir, ignore_errors=True)


LINK = re.compile(r"\]\(([^)\s]+)\)")


def anchor_of(heading: str) -> str:
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors_of(path: Path) -> List[str]:
    found: List[str] = []
    in_block = False
    for line in path.read_text(encoding="utf-8").split("\n"):
        if FENCE.match(line):
            in_block = not in_block
        elif not in_block and line.startswith("#"):
            found.append(anchor_of(line.lstrip("#")))
    return found


def check_links(doc: Path, failures: List[str]) -> None:
    """Every relative link of doc leads to a file, and its anchor to a heading."""
    for number, line in enumerate(doc.read_text(encoding="utf-8").split("\n"), start=1):
        for m in LINK.finditer(line):
            target = m.group(1)
            if re.match(r"^[a-z]+:", target):
                continue  # http:, mailto: and the like
            name, _, anchor = target.partition("#")
            file = (doc.parent / name).resolve() if name else doc.resolve()
            if not file.exists():
                failures.append(f"{doc.name}:{number}: link to {target}: no such file")
            elif anchor and file.suffix == ".md" and anchor not in anchors_of(file):
                failures.append(f"{doc.name}:{number}: link to {target}: no such heading")


def environment(scratch: Scratch) -> Dict[str, str]:
    env = dict(os.environ)
    for name in ("COLUMNS", "LINES", "ZOR_THREADS", "ZOR", "DESTDIR", "PKG_CONFIG_PATH",
                 "CMAKE_PREFIX_PATH", "LD_LIBRARY_PATH"):
        env.pop(name, None)
    env.update({"NO_COLOR": "1", "TERM": "dumb", "LC_ALL": "C.UTF-8", "HOME": str(scratch.dir)})
    return env


def normalise(text: str, scratch: Scratch) -> List[str]:
    for real, shown in ((str(scratch.dir.resolve()), "<dir>"), (str(scratch.dir), "<dir>"),
                        (str(scratch.source.resolve()), "<source>")):
        text = text.replace(real, shown)
    text = re.sub(r'("session"\s*:\s*")[0-9a-f]{16}"', r'\g<1>0123456789abcdef"', text)
    text = re.sub(r'\(session [0-9a-f]{16}\)', '(session 0123456789abcdef)', text)
    text = re.sub(r'("time"\s*:\s*")[0-9T:.\-]+Z"', r'\g<1>2026-12-24T03:19:19.912Z"', text)
    lines = [l.rstrip() for l in text.split("\n")]
    while lines and lines[-1] == "":
        lines.pop()
    return lines


def matches(expected: List[str], actual: List[str]) -> bool:
    """Whether actual is expected with each "..." line standing for any lines."""
    memo: Dict[Tuple[int, int], bool] = {}

    def at(e: int, a: int) -> bool:
        key = (e, a)
        if key not in memo:
            if e == len(expected):
                memo[key] = a == len(actual)
            elif expected[e].strip() == WILDCARD:
                memo[key] = any(at(e + 1, k) for k in range(a, len(actual) + 1))
            else:
                memo[key] = a < len(actual) and expected[e] == actual[a] and at(e + 1, a + 1)
        return memo[key]

    return at(0, 0)


PRESET_KINDS = ("configure", "build", "test", "package", "workflow")


@dataclass
class Presets:
    """The project's presets: the names CMake lists, and from the presets file
    the configure preset each one uses and each configure preset's folder."""
    listed: Dict[str, Set[str]]
    configure_of: Dict[Tuple[str, str], str]  # (kind, name) -> configure preset
    workflow_steps: Dict[str, List[Tuple[str, str]]]  # name -> [(kind, preset)]
    binary_dir: Dict[str, str]  # configure preset -> its folder, relative to the source


def presets_of(source: Path) -> Presets:
    listing = subprocess.run(["cmake", "--list-presets=all"], cwd=source, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, check=True).stdout.decode("utf-8", "replace")
    listed: Dict[str, Set[str]] = {kind: set() for kind in PRESET_KINDS}
    kind = ""
    for line in listing.split("\n"):
        m = re.match(r"^Available (\w+) presets:", line)
        if m:
            kind = m.group(1)
        elif kind in listed:
            m = re.match(r'^\s+"([^"]+)"', line)
            if m:
                listed[kind].add(m.group(1))
    data = json.loads((source / "CMakePresets.json").read_text(encoding="utf-8"))

    def field_of(presets: List[Dict[str, object]], name: str, key: str) -> str:
        by_name = {str(p["name"]): p for p in presets}
        todo = [name]
        while todo:
            preset = by_name.get(todo.pop(0), {})
            if key in preset:
                return str(preset[key])
            inherits = preset.get("inherits", [])
            if isinstance(inherits, str):
                todo.append(inherits)
            elif isinstance(inherits, list):
                todo += [str(parent) for parent in inherits]
        return ""

    configure_of: Dict[Tuple[str, str], str] = {}
    for kind in ("build", "test", "package"):
        for p in data.get(f"{kind}Presets", []):
            configure_of[(kind, p["name"])] = field_of(data[f"{kind}Presets"], p["name"],
                                                       "configurePreset")
    binary_dir: Dict[str, str] = {}
    for p in data.get("configurePresets", []):
        folder = field_of(data["configurePresets"], p["name"], "binaryDir")
        folder = folder.replace("${presetName}", p["name"]).replace("${sourceDir}/", "")
        binary_dir[p["name"]] = folder.rstrip("/")
    workflow_steps = {p["name"]: [(step["type"], step["name"]) for step in p.get("steps", [])]
                      for p in data.get("workflowPresets", [])}
    return Presets(listed, configure_of, workflow_steps, binary_dir)


def shell_commands(line: str) -> List[List[str]]:
    """The simple commands of one shell line (split at &&, ||, ; and |), as words."""
    try:
        words = shlex.split(line, comments=True)
    except ValueError:
        return []
    out: List[List[str]] = [[]]
    for word in words:
        ends = word.endswith(";") and word != ";"
        word = word[:-1] if ends else word
        if word in ("&&", "||", ";", "|"):
            out.append([])
            continue
        out[-1].append(word)
        if ends:
            out.append([])
    return [c for c in out if c]


def preset_use(words: List[str]) -> Tuple[str, str]:
    """(kind, preset) a cmake, ctest or cpack command names, or ("install", folder)."""
    program = os.path.basename(words[0])
    name = ""
    for i, word in enumerate(words):
        if word == "--preset" and i + 1 < len(words):
            name = words[i + 1]
        elif word.startswith("--preset="):
            name = word[len("--preset="):]
    if program == "cmake" and "--install" in words:
        at = words.index("--install")
        return ("install", words[at + 1] if at + 1 < len(words) else "")
    if not name:
        return ("", "")
    if program == "ctest":
        return ("test", name)
    if program == "cpack":
        return ("package", name)
    if program != "cmake":
        return ("", "")
    if "--build" in words:
        return ("build", name)
    if "--workflow" in words:
        return ("workflow", name)
    return ("configure", name)


def check_presets(block: Block, presets: Presets, failures: List[str]) -> int:
    """Checks the presets a block's commands name; returns the number of commands checked."""
    configured: Set[str] = set()
    built: Set[str] = set()
    checked = 0
    for offset, line in enumerate(block.lines):
        where = f"{block.path.name}:{block.line + 1 + offset}"
        for words in shell_commands(line):
            kind, name = preset_use(words)
            if not kind:
                continue
            checked += 1
            shown = " ".join(words)
            if kind == "install":
                folders = {presets.binary_dir.get(c, "") for c in built}
                if name.rstrip("/") not in folders:
                    failures.append(f"{where}: `{shown}`: {name} is not the folder of a configure "
                                    f"preset built before it in the block")
                continue
            if name not in presets.listed[kind]:
                failures.append(f"{where}: `{shown}`: no {kind} preset '{name}' "
                                f"(cmake --list-presets=all)")
                continue
            if kind == "configure":
                configured.add(name)
            elif kind == "workflow":
                for step_kind, step in presets.workflow_steps.get(name, []):
                    if step_kind == "configure":
                        configured.add(step)
                    elif step_kind == "build":
                        built.add(presets.configure_of.get(("build", step), ""))
            else:
                uses = presets.configure_of.get((kind, name), "")
                needed = configured if kind == "build" else built
                if uses not in needed:
                    before = "configured" if kind == "build" else "configured and built"
                    failures.append(f"{where}: `{shown}` uses the folder of configure preset "
                                    f"'{uses}' ({presets.binary_dir.get(uses, '?')}), which is not "
                                    f"{before} before it in the block")
                elif kind == "build":
                    built.add(uses)
    if checked == 0:
        failures.append(f"{block.path.name}:{block.line}: a '{block.directive}' block names no preset")
    return checked


SHELL_LANGUAGES = ("sh", "bash", "shell")
INLINE_CODE = re.compile(r"`([^`]+)`")


def check_inline_presets(doc: Path, presets: Presets, failures: List[str]) -> int:
    """Every inline command of doc's running text that names a preset names one that
    exists; returns the number of such commands."""
    text: List[str] = []
    in_block = False
    for line in doc.read_text(encoding="utf-8").split("\n"):
        if FENCE.match(line):
            in_block = not in_block
            line = ""
        text.append("" if in_block else line)
    running = "\n".join(text)
    checked = 0
    for m in INLINE_CODE.finditer(running):
        number = running.count("\n", 0, m.start()) + 1
        for words in shell_commands(m.group(1).replace("\n", " ")):
            kind, name = preset_use(words)
            if kind in ("", "install"):
                continue
            checked += 1
            if name not in presets.listed[kind]:
                failures.append(f"{doc.name}:{number}: `{' '.join(words)}`: no {kind} preset "
                                f"'{name}' (cmake --list-presets=all)")
    return checked


def unmarked_shell_block(block: Block) -> bool:
    """A block of shell commands that nothing would run or check."""
    return block.language in SHELL_LANGUAGES and block.directive is None and not block.commands()


CI_SCRIPT = Path(".ci") / "run"


def check_ci_block(block: Block, source: Path, failures: List[str]) -> None:
    """A `ci NAME` block is one that .ci/run asks for by its name."""
    where = f"{block.path.name}:{block.line}"
    if not re.fullmatch(r"[\w\-]+", block.argument):
        failures.append(f"{where}: a 'ci' block needs a name (<!-- doc-test: ci NAME -->)")
        return
    script = (source / CI_SCRIPT).read_text(encoding="utf-8")
    if not re.search(r"--ci-block\s+" + re.escape(block.argument) + r"(\s|$)", script):
        failures.append(f"{where}: {CI_SCRIPT} does not run the block "
                        f"(doc_examples.py --ci-block {block.argument})")


def shell_lines(block: Block) -> List[Tuple[int, str]]:
    """The block's lines that are commands, with their line numbers."""
    return [(block.line + 1 + offset, line) for offset, line in enumerate(block.lines)
            if line.strip() and not line.lstrip().startswith("#")]


def run_ci_block(name: str, docs: List[Path], source: Path) -> int:
    """Runs, in the source tree, every command of the `ci NAME` blocks as printed, each
    line on its own so that a failure anywhere in a line stops the run."""
    lines = [(block.path.name, number, line) for doc in docs for block in blocks_of(doc)
             if block.directive == "ci" and block.argument == name
             for number, line in shell_lines(block)]
    if not lines:
        print(f"no block <!-- doc-test: ci {name} --> in {', '.join(d.name for d in docs)}")
        return 1
    for doc, number, line in lines:
        print(f"{doc}:{number}: {line}", flush=True)
        done = subprocess.run(["bash", "-o", "pipefail", "-c", line], cwd=source)
        if done.returncode != 0:
            print(f"{doc}:{number}: exited {done.returncode}")
            return 1
    return 0


def run_shell(command: str, scratch: Scratch) -> "subprocess.CompletedProcess[bytes]":
    return subprocess.run(["bash", "-c", command], cwd=scratch.dir, env=environment(scratch),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=COMMAND_TIMEOUT_S)


def run_block(block: Block, scratch: Scratch, failures: List[str]) -> int:
    """Runs one block; returns the number of commands run."""
    where = f"{block.path.name}:{block.line}"
    if block.directive == "run":
        for offset, shell_line in enumerate(block.lines):
            if not shell_line.strip() or shell_line.lstrip().startswith("#"):
                continue
            try:
                done = run_shell(shell_line, scratch)
            except subprocess.TimeoutExpired:
                failures.append(f"{block.path.name}:{block.line + 1 + offset}: `{shell_line}` ran past "
                                f"{COMMAND_TIMEOUT_S} s")
                continue
            if done.returncode != 0:
                failures.append(f"{block.path.name}:{block.line + 1 + offset}: `{shell_line}` exited "
                                f"{done.returncode}:\n{done.stdout.decode('utf-8', 'replace')}")
        return sum(1 for c in block.lines if c.strip() and not c.lstrip().startswith("#"))
    if block.directive is not None:
        failures.append(f"{where}: unknown doc-test directive '{block.directive}'")
        return 0
    commands = block.commands()
    for command in commands:
        try:
            done = run_shell(command.text, scratch)
            shown = done.stdout.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            failures.append(f"{block.path.name}:{command.line}: `{command.text}` ran past "
                            f"{COMMAND_TIMEOUT_S} s")
            continue
        actual = normalise(shown, scratch)
        expected = [l.rstrip() for l in command.expected]
        while expected and expected[-1] == "":
            expected.pop()
        if not matches(expected, actual):
            diff = "\n".join(difflib.unified_diff(expected, actual, "shown", "printed", lineterm=""))
            failures.append(f"{block.path.name}:{command.line}: `{command.text}` prints otherwise "
                            f"than shown:\n{diff}")
    return len(commands)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", type=Path, required=True, help="the source tree")
    parser.add_argument("--build-dir", type=Path,
                        help="the build tree whose zor and ZOR_test the examples run")
    parser.add_argument("--doc", type=Path, action="append",
                        help="a document to check (default: README.md, python/README.md, docs/*.md)")
    parser.add_argument("--sanitized", action="store_true",
                        help="the build under test is instrumented by sanitizers")
    parser.add_argument("--ci-block", metavar="NAME",
                        help="run the commands of the blocks <!-- doc-test: ci NAME --> in the "
                             "source tree, as printed, and nothing else (CI's part)")
    args = parser.parse_args()
    source = args.source.resolve()
    docs = args.doc or ([source / "README.md", source / "python" / "README.md"]
                        + sorted((source / "docs").glob("*.md")))
    if args.ci_block:
        return run_ci_block(args.ci_block, docs, source)
    if args.build_dir is None:
        parser.error("--build-dir is needed to run the examples")
    presets = presets_of(source)
    failures: List[str] = []
    ran = 0
    checked = 0
    skipped: List[str] = []
    for doc in docs:
        check_links(doc, failures)
        checked += check_inline_presets(doc, presets, failures)
        scratch = Scratch(source, args.build_dir.resolve())
        try:
            for block in blocks_of(doc):
                if block.directive == "skip":
                    if block.commands() or shell_lines(block):
                        skipped.append(f"{doc.name}:{block.line} ({block.argument})")
                    continue
                if block.directive == "unsanitized":
                    if args.sanitized:
                        skipped.append(f"{doc.name}:{block.line} (a build with sanitizers)")
                        continue
                    block.directive = None
                if unmarked_shell_block(block):
                    failures.append(f"{doc.name}:{block.line}: a block of shell commands that no "
                                    f"test runs: give it a directive (run, ci NAME, presets REASON "
                                    f"or skip REASON)")
                    continue
                if block.directive in ("ci", "presets"):
                    if block.directive == "ci":
                        check_ci_block(block, source, failures)
                    checked += check_presets(block, presets, failures)
                    continue
                ran += run_block(block, scratch, failures)
        finally:
            scratch.remove()
    for failure in failures:
        print(failure, end="\n\n")
    print(f"{ran} commands run, {checked} checked against the presets, {len(failures)} failed; "
          f"skipped: {', '.join(skipped) or 'none'}")
    if ran == 0:
        print("no command found: the documents or the harness are broken")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
