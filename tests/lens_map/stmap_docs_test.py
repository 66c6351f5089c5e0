# Every command of docs/stmap.md, run in the order the page gives them, at
# a small size: the frame sizes of the page become 320x180, renders take two
# samples, and shots three frames. The inputs the page takes as the user's
# own (a photo, footage, a render, a sequence) are made first.
import os
import pathlib
import re
import shutil
import subprocess

import pytest

RENDER = os.environ["KELMORA_RENDER"]
ROOT = pathlib.Path(os.environ["KELMORA_ROOT"])
PAGE = ROOT / "docs" / "stmap.md"
PROGRAMS = ("kelmora-render", "oiiotool", "ffmpeg", "blender")
SMALLER = {"1920": "320", "1080": "180", "3840": "320", "2160": "180", "1-100": "1-3",
           "1-48": "1-3", "0.75@48": "0.75@3"}
MAKES_NO_RENDER = ("--stmap", "--warp", "--unwarp", "--ffmpeg-maps", "--serve")


def page_commands():
    """The commands of the page's indented code blocks, continuations joined."""
    commands, pending = [], ""
    for line in PAGE.read_text().splitlines():
        if not line.startswith("    ") and not pending:
            continue
        text = pending + line.strip()
        if text.endswith("\\"):
            pending = text[:-1] + " "
            continue
        pending = ""
        if text.split(" ", 1)[0] in PROGRAMS and "--serve" not in text:
            commands.append(text)
    return commands


def made_small(command):
    for large, small in SMALLER.items():
        command = re.sub(rf"(?<![\d.]){re.escape(large)}(?![\d])", small, command)
    if command.startswith("kelmora-render") and not any(f in command for f in MAKES_NO_RENDER):
        command += " --spp 2"
    return command.replace("scripts/", f"{ROOT}/scripts/")


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    work = tmp_path_factory.mktemp("docs")
    bin_dir = pathlib.Path(RENDER).parent
    os.environ["PATH"] = f"{bin_dir}{os.pathsep}{os.environ['PATH']}"
    small = ["--width", "320", "--height", "180", "--spp", "2"]
    for args in (["--no-lens", "--out", "photo.jpg"], ["--no-lens", "--out", "render.exr"],
                 ["--out", "footage.exr"],
                 ["--no-lens", "--frames", "1-3", "--out", "plate.####.exr"]):
        subprocess.run([RENDER, *small, *args], cwd=work, check=True, capture_output=True)
    return work


def test_the_page_has_commands_for_every_route():
    text = " ".join(page_commands())
    for needed in ("--overscan", "--plate-density", "--unwarp", "--ffmpeg-maps", "--cut",
                   "remap", "stmap-blender.py", "--focal-35mm", "--stmap-inverse"):
        assert needed in text, needed


def test_every_command_of_the_stmap_page_runs(folder):
    commands = page_commands()
    assert len(commands) > 10
    for command in commands:
        small = made_small(command)
        result = subprocess.run(["bash", "-c", small], cwd=folder, capture_output=True,
                                text=True)
        assert result.returncode == 0, f"{small}\n{result.stdout}\n{result.stderr}"
