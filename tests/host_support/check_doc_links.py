#!/usr/bin/env python3
"""Checks that every relative link and picture of the given Markdown files
leads somewhere: the file must exist, and an anchor (#...) must name a heading
of the Markdown file it points into, as a Markdown viewer makes the heading's
anchor. Links inside code are not links, and web addresses are not checked.

Usage: check_doc_links.py FILE.md|FOLDER...  one line per broken link; exit 1
                                             if any (a folder: its *.md files)
       check_doc_links.py --self-test        the checker's own cases
"""
import glob
import os
import re
import sys
import tempfile

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
INLINE_CODE = re.compile(r"`[^`]*`")
# [text](target) and ![alt](target); the target stops at a space or ')'.
LINK = re.compile(r"!?\[(?:[^\]]*)\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
EXTERNAL = re.compile(r"^[a-z][a-z0-9+.-]*:", re.IGNORECASE)


def prose_lines(text):
    """The file's lines outside fenced code blocks, with their numbers."""
    inside = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield number, line


def anchor_of(heading):
    """The anchor a viewer gives a heading: its text without markup, lower
    case, punctuation dropped (except - and _), spaces made hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").replace("*", "")
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    """Every anchor of a Markdown file; a repeated heading gets -1, -2, ..."""
    found, seen = set(), {}
    with open(path, encoding="utf-8") as document:
        for _, line in prose_lines(document.read()):
            match = HEADING.match(line)
            if not match:
                continue
            anchor = anchor_of(match.group(2))
            count = seen.get(anchor, 0)
            seen[anchor] = count + 1
            found.add(anchor if count == 0 else f"{anchor}-{count}")
    return found


def broken_links(path):
    """One message per link of PATH that leads nowhere."""
    folder = os.path.dirname(path)
    with open(path, encoding="utf-8") as document:
        text = document.read()
    problems = []
    for number, line in prose_lines(text):
        for target in LINK.findall(INLINE_CODE.sub("", line)):
            if EXTERNAL.match(target):
                continue
            file_part, _, anchor = target.partition("#")
            destination = os.path.normpath(os.path.join(folder, file_part)) if file_part else path
            where = f"{path}:{number}: {target}"
            if not os.path.exists(destination):
                problems.append(f"{where}: no such file")
            elif anchor and not destination.endswith(".md"):
                problems.append(f"{where}: an anchor into a file that is not Markdown")
            elif anchor and anchor not in anchors(destination):
                problems.append(f"{where}: no heading of {destination} has this anchor")
    return problems


# (what the file under test says, the broken targets the checker must report)
SELF_TEST_CASES = [
    ("[ok](other.md) [ok](other.md#a-heading) [ok](#here)\n\n# Here\n", []),
    ("[gone](missing.md)\n", ["missing.md"]),
    ("[no heading](other.md#nowhere)\n", ["other.md#nowhere"]),
    ("[not here](#elsewhere)\n# Here\n", ["#elsewhere"]),
    ("![picture](missing.png)\n", ["missing.png"]),
    ("[anchor in a picture](picture.png#x)\n", ["picture.png#x"]),
    ("```\n[in code](missing.md)\n# not a heading\n```\n[x](#not-a-heading)\n", ["#not-a-heading"]),
    ("`[inline code](missing.md)` and [web](https://example.org/x.md)\n", []),
    ("[second](other.md#a-heading-1) [third](other.md#a-heading-2)\n", ["other.md#a-heading-2"]),
    ("[markup](other.md#--region-and-the_merge)\n", []),
]
SELF_TEST_OTHER = "# A heading\n\n## A heading\n\n## `--region` and the_merge!\n"


def self_test():
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "other.md"), "w", encoding="utf-8") as other:
            other.write(SELF_TEST_OTHER)
        open(os.path.join(folder, "picture.png"), "wb").close()
        under_test = os.path.join(folder, "under-test.md")
        for text, expected in SELF_TEST_CASES:
            with open(under_test, "w", encoding="utf-8") as document:
                document.write(text)
            reported = [problem.split(": ")[1] for problem in broken_links(under_test)]
            if reported != expected:
                failures += 1
                print(f"FAIL: {text!r}: reported {reported}, expected {expected}")
    if failures:
        return 1
    print("check_doc_links: every self-test case reported as expected")
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if not arguments:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    documents = []
    for argument in arguments:
        if os.path.isdir(argument):
            documents += sorted(glob.glob(os.path.join(argument, "*.md")))
        else:
            documents.append(argument)
    problems = [problem for path in documents for problem in broken_links(path)]
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("every relative link resolves in " + " ".join(documents))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
