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
examples/, bench/ and python/ lead to the source tree's folders and
build/<preset> (diagnose, release) to the build tree under test, so the commands
run exactly as printed; files an example writes (costs.csv, bad.csv) stay in
that folder, which is removed at the end. A document's commands run in their
order, so a later example may read what an earlier one wrote.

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

New directives go in `Block.directive` and `run_block`.
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Tuple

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
        block = Block(path, start + 1, body)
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
        for name in ("examples", "bench", "python"):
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


def environment() -> Dict[str, str]:
    env = dict(os.environ)
    for name in ("COLUMNS", "LINES", "ZOR_THREADS", "ZOR"):
        env.pop(name, None)
    env.update({"NO_COLOR": "1", "TERM": "dumb", "LC_ALL": "C.UTF-8"})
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


def run_shell(command: str, scratch: Scratch) -> "subprocess.CompletedProcess[bytes]":
    return subprocess.run(["bash", "-c", command], cwd=scratch.dir, env=environment(),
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
    parser.add_argument("--build-dir", type=Path, required=True,
                        help="the build tree whose zor and ZOR_test the examples run")
    parser.add_argument("--doc", type=Path, action="append",
                        help="a document to check (default: README.md, python/README.md, docs/*.md)")
    args = parser.parse_args()
    source = args.source.resolve()
    docs = args.doc or ([source / "README.md", source / "python" / "README.md"]
                        + sorted((source / "docs").glob("*.md")))
    failures: List[str] = []
    ran = 0
    skipped: List[str] = []
    for doc in docs:
        check_links(doc, failures)
        scratch = Scratch(source, args.build_dir.resolve())
        try:
            for block in blocks_of(doc):
                if block.directive == "skip":
                    if block.commands():
                        skipped.append(f"{doc.name}:{block.line} ({block.argument})")
                    continue
                ran += run_block(block, scratch, failures)
        finally:
            scratch.remove()
    for failure in failures:
        print(failure, end="\n\n")
    print(f"{ran} commands run, {len(failures)} failed; skipped: {', '.join(skipped) or 'none'}")
    if ran == 0:
        print("no command found: the documents or the harness are broken")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
