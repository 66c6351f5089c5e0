#!/usr/bin/env python3
"""Checks that the folders of host/ form layers: each includes only folders
on lower layers, never one beside it or above it.

The layers are the picture under the heading "Layers" of
docs/architecture.md: a fenced block, top layer first, one layer a line,
`name: folder folder ...`. The picture is the one source, so the document
cannot drift from the code. Files right in host/ (the programs' mains) sit
above every layer.

Usage: check_layers.py ARCHITECTURE_MD HOST_DIR
       check_layers.py --self-test
Prints one line per include that points sideways or up, and exits 1 if any.
"""

import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)


def read_layers(markdown):
    """Folder -> layer height (0 the lowest), from the picture's block."""
    heading = re.search(r"^## Layers\s*$", markdown, re.MULTILINE)
    if not heading:
        raise ValueError("no '## Layers' heading")
    block = re.search(r"```[^\n]*\n(.*?)```", markdown[heading.end():], re.DOTALL)
    if not block:
        raise ValueError("no fenced block under '## Layers'")
    rows = []
    for line in block.group(1).splitlines():
        if ":" not in line:
            continue
        folders = line.split(":", 1)[1].split()
        if folders:
            rows.append(folders)
    heights = {}
    for height, folders in enumerate(reversed(rows)):
        for folder in folders:
            if folder in heights:
                raise ValueError(f"{folder} stands on two layers")
            heights[folder] = height
    return heights


def source_files(host):
    for root, _, files in os.walk(host):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(root, name)


def folder_of(host, path):
    parts = os.path.relpath(path, host).split(os.sep)
    return parts[0] if len(parts) > 1 else None


def problems(host, heights):
    top = max(heights.values(), default=0) + 1
    found = []
    for path in source_files(host):
        folder = folder_of(host, path)
        if folder is not None and folder not in heights:
            found.append(f"{os.path.relpath(path, host)}: folder {folder}/ is on no layer")
            continue
        height = heights[folder] if folder is not None else top
        with open(path, encoding="utf-8") as source:
            text = source.read()
        for included in INCLUDE.findall(text):
            if included == folder or included not in heights:
                continue
            if heights[included] >= height:
                way = "beside" if heights[included] == height else "above"
                found.append(f"{os.path.relpath(path, host)}: includes {included}/, "
                             f"which lies {way} {folder}/")
    return found


def self_test():
    picture = "# x\n\n## Layers\n\n```\ntop: app\nmid: alpha beta\nlow: base\n```\n"
    heights = read_layers(picture)
    assert heights == {"app": 2, "alpha": 1, "beta": 1, "base": 0}, heights
    cases = [
        ("app/a.cpp", '#include "alpha/x.h"\n#include "base/y.h"\n', 0),
        ("alpha/a.cpp", '#include "alpha/x.h"\n#include <vector>\n', 0),
        ("alpha/a.cpp", '#include "beta/x.h"\n', 1),  # sideways
        ("base/a.h", '  #  include "app/x.h"\n', 1),  # up
        ("main.cpp", '#include "app/x.h"\n', 0),  # the mains are on top
        ("stray/a.cpp", "", 1),  # a folder on no layer
        ("alpha/a.cpp", '#include "host_api.h"\n#include "other/x.h"\n', 0),
    ]
    for path, text, expected in cases:
        with tempfile.TemporaryDirectory() as host:
            full = os.path.join(host, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
            got = problems(host, heights)
            assert len(got) == expected, (path, text, got)
    for bad in ["no heading", "## Layers\n\nno block\n", "## Layers\n```\na: x\nb: x\n```\n"]:
        try:
            read_layers(bad)
        except ValueError:
            continue
        raise AssertionError(f"accepted: {bad!r}")
    print("check_layers: self-test passed")


def main(argv):
    if argv[1:] == ["--self-test"]:
        self_test()
        return 0
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-4], file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as doc:
        heights = read_layers(doc.read())
    found = problems(argv[2], heights)
    for line in found:
        print(line)
    if found:
        return 1
    print(f"check_layers: {len(heights)} folders, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
