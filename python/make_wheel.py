#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Builds the package's wheel and its installed metadata without network
or third-party tools (the standard library only), byte for byte the same
for the same sources whenever and wherever it runs: entries in order, every
date 1980-01-01 (the first a zip file holds).

    make_wheel.py --wheel DIR       DIR/zor-<version>-py3-none-any.whl
    make_wheel.py --dist-info DIR   DIR/zor-<version>.dist-info/, as an
                                    installer leaves it beside the package
"""

import argparse
import base64
import hashlib
import os
import re
import sys
import zipfile
from pathlib import Path
from typing import List, Tuple

HERE = Path(__file__).resolve().parent
PACKAGE = HERE / "zor"
LICENSE = HERE.parent / "LICENSE"
SUMMARY = "The decisions of zor's diagnosis sessions for a station's own program, through zor serve"


def version() -> str:
    text = (PACKAGE / "_version.py").read_text(encoding="utf-8")
    found = re.search(r'^__version__ = "([0-9][0-9A-Za-z.+-]*)"$', text, re.M)
    if not found:
        sys.exit(f"{PACKAGE / '_version.py'}: no __version__ line")
    return found.group(1)


def metadata(v: str) -> str:
    readme = (HERE / "README.md").read_text(encoding="utf-8")
    return (f"Metadata-Version: 2.1\nName: zor\nVersion: {v}\nSummary: {SUMMARY}\n"
            "License: Apache-2.0\nRequires-Python: >=3.9\n"
            "Classifier: License :: OSI Approved :: Apache Software License\n"
            "Classifier: Programming Language :: Python :: 3\nClassifier: Typing :: Typed\n"
            "Description-Content-Type: text/markdown\n\n" + readme)


WHEEL = "Wheel-Version: 1.0\nGenerator: zor make_wheel.py\nRoot-Is-Purelib: true\nTag: py3-none-any\n"


def package_files() -> List[Tuple[str, bytes]]:
    names = sorted(p.name for p in PACKAGE.iterdir() if p.suffix == ".py" or p.name == "py.typed")
    return [(f"zor/{n}", (PACKAGE / n).read_bytes()) for n in names]


def dist_info_files(v: str) -> List[Tuple[str, bytes]]:
    info = f"zor-{v}.dist-info"
    return [(f"{info}/LICENSE", LICENSE.read_bytes()),
            (f"{info}/METADATA", metadata(v).encode("utf-8")),
            (f"{info}/WHEEL", WHEEL.encode("utf-8")),
            (f"{info}/top_level.txt", b"zor\n")]


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


WHEN = (1980, 1, 1, 0, 0, 0)


def write_wheel(out: Path, v: str) -> Path:
    files = package_files() + dist_info_files(v)
    record_name = f"zor-{v}.dist-info/RECORD"
    record = "".join(record_line(n, d) for n, d in files) + f"{record_name},,\n"
    files.append((record_name, record.encode("utf-8")))
    out.mkdir(parents=True, exist_ok=True)
    wheel = out / f"zor-{v}-py3-none-any.whl"
    partial = wheel.with_suffix(".partial")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            entry = zipfile.ZipInfo(name, WHEN)
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, data)
    os.replace(partial, wheel)
    return wheel


def write_dist_info(out: Path, v: str) -> Path:
    # As Debian's own Python packages hold it: no RECORD or INSTALLER, since
    # dpkg, not pip, owns the files.
    for name, data in dist_info_files(v):
        path = out / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return out / f"zor-{v}.dist-info"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wheel", type=Path, help="folder for the wheel")
    parser.add_argument("--dist-info", type=Path, help="folder for the installed metadata")
    args = parser.parse_args()
    if args.wheel is None and args.dist_info is None:
        parser.error("give --wheel, --dist-info or both")
    v = version()
    if args.wheel is not None:
        print(write_wheel(args.wheel, v))
    if args.dist_info is not None:
        print(write_dist_info(args.dist_info, v))


if __name__ == "__main__":
    main()
