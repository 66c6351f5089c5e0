#!/usr/bin/env python3
"""Valid images of unusual kinds through the paths a user image enters
kelmora-render: each still reads. And images that decode but hold NaN or
infinite values: each is refused in one line of kelmora-render's own, exit
status 1, no output file.

- a scene's texture and a --warp plate: 16-bit, greyscale, greyscale with
  alpha, RGBA, an offset data window, 1x1, Exif focal length, half and float;
- --merge: regions that include a 1x1 piece, in PNG, EXR and float EXR, merge
  into the bytes of the one-piece render;
- NaN and infinite pixels as a plate, a texture and a region to merge.

Usage: unusual_images.py KELMORA_RENDER OIIOTOOL
"""

import os
import subprocess
import sys
import tempfile

TIME_BOUND = 60.0

# name, oiiotool arguments that make it (the output path follows)
UNUSUAL = [
    ("rgb16.png", ["--pattern", "checker", "8x6", "3", "-d", "uint16"]),
    ("grey.png", ["--pattern", "checker", "8x6", "1"]),
    ("grey-alpha.png", ["--pattern", "fill:left=0,0.5:right=1,1", "8x6", "2"]),
    ("rgba.png", ["--pattern", "fill:top=1,0,0,0.25:bottom=0,0,1,1", "8x6", "4"]),
    ("offset-window.exr", ["--pattern", "checker", "8x6", "3", "-d", "half", "--origin", "+5+3",
                           "--fullsize", "20x16+0+0"]),
    ("one-pixel.png", ["--pattern", "constant:color=0.2,0.4,0.8", "1x1", "3"]),
    ("focal.jpg", ["--pattern", "checker", "8x6", "3", "--attrib:type=float",
                   "Exif:FocalLengthIn35mmFilm", "28"]),
    ("grey16.tif", ["--pattern", "checker", "8x6", "1", "-d", "uint16"]),
    ("float-alpha.exr", ["--pattern", "fill:top=0.5,0.5,0.5,1:bottom=2,1,0,0.5", "8x6", "4",
                         "-d", "float"]),
]

# Half overflows to infinity; a NaN is given as such.
NOT_FINITE = [
    ("infinite.exr", ["--pattern", "constant:color=100000,1,1", "4x4", "3", "-d", "half"]),
    ("nan.exr", ["--pattern", "constant:color=nan,1,1", "4x4", "3", "-d", "float"]),
]


def run(command):
    return subprocess.run(command, capture_output=True, text=True, timeout=TIME_BOUND,
                          errors="replace")


def scene_with_texture(folder, image):
    stem = os.path.join(folder, "textured-" + os.path.basename(image))
    with open(stem + ".mtl", "w") as mtl:
        mtl.write(f"newmtl m\nKd 1 1 1\nmap_Kd {image}\n")
    with open(stem + ".obj", "w") as obj:
        obj.write(f"mtllib {os.path.basename(stem)}.mtl\nv -1 -1 0\nv 1 -1 0\nv 0 1 0\n"
                  "vt 0 0\nvt 1 0\nvt 0.5 1\nusemtl m\nf 1/1 2/2 3/3\n")
    return stem + ".obj"


def expect_read(name, command, out, failures):
    result = run(command)
    if result.returncode != 0 or "warning" in result.stderr or not os.path.exists(out):
        failures.append(f"{name}: exit status {result.returncode}: {result.stderr.strip()}")
    else:
        print(f"{name}: read")


def expect_refused(name, command, out, failures):
    if os.path.exists(out):
        os.remove(out)
    result = run(command)
    lines = result.stderr.strip().splitlines()
    if result.returncode != 1:
        failures.append(f"{name}: exit status {result.returncode}: {result.stderr.strip()}")
    elif len(lines) != 1 or not lines[0].startswith("kelmora-render: "):
        failures.append(f"{name}: not one line of kelmora-render's: {result.stderr!r}")
    elif "NaN or infinite" not in lines[0]:
        failures.append(f"{name}: refused for another reason: {lines[0]}")
    elif os.path.exists(out):
        failures.append(f"{name}: left {out}")
    else:
        print(f"{name}: {lines[0]}")


def make(oiiotool, folder, table):
    paths = []
    for name, arguments in table:
        path = os.path.join(folder, name)
        subprocess.run([oiiotool] + arguments + ["-o", path], check=True)
        paths.append(path)
    return paths


# A 16x12 frame in four pieces, one of them a single pixel.
PIECES = ["0,0,1,1", "1,0,16,1", "0,1,9,12", "9,1,16,12"]


def check_merges(render, folder, failures):
    frame = ["--width", "16", "--height", "12", "--spp", "1", "--threads", "1"]
    for extension, extra in [("png", []), ("exr", []), ("exr", ["--exr-float"])]:
        kind = extension + ("-float" if extra else "")
        whole = os.path.join(folder, f"whole-{kind}.{extension}")
        run([render] + frame + extra + ["--out", whole])
        pieces = []
        for index, region in enumerate(PIECES):
            piece = os.path.join(folder, f"piece{index}-{kind}.{extension}")
            result = run([render] + frame + extra + ["--region", region, "--out", piece])
            if result.returncode != 0:
                failures.append(f"--region {region} {kind}: {result.stderr.strip()}")
            pieces.append(piece)
        merged = os.path.join(folder, f"merged-{kind}.{extension}")
        expect_read(f"--merge {kind} with a 1x1 piece", [render, "--merge", "--out", merged] +
                    pieces, merged, failures)
        if os.path.exists(merged) and open(merged, "rb").read() != open(whole, "rb").read():
            failures.append(f"--merge {kind}: not the one-piece render's bytes")
        if extension == "exr" and not extra:
            yield pieces


def main():
    render, oiiotool = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.png")
        size = ["--width", "32", "--height", "24", "--spp", "1"]
        for path in make(oiiotool, folder, UNUSUAL):
            name = os.path.basename(path)
            expect_read(f"texture {name}", [render, "--scene", scene_with_texture(folder, path)] +
                        size + ["--out", out], out, failures)
            expect_read(f"--warp {name}", [render, "--warp", path, "--out", out], out, failures)
        for path in make(oiiotool, folder, NOT_FINITE):
            name = os.path.basename(path)
            expect_refused(f"--warp {name}", [render, "--warp", path, "--out", out], out, failures)
            expect_refused(f"texture {name}", [render, "--scene", scene_with_texture(folder, path)] +
                           size + ["--out", out], out, failures)
        for pieces in check_merges(render, folder, failures):
            # A piece that holds infinities in place of its pixels, its header
            # (and so its place in the frame) as it was.
            spoiled = os.path.join(folder, "infinite-piece.exr")
            subprocess.run([oiiotool, pieces[2], "--mulc", "1e30", "-d", "half", "-o", spoiled],
                           check=True)
            merged = os.path.join(folder, "merged.exr")
            expect_refused("--merge with an infinite piece",
                           [render, "--merge", "--out", merged, spoiled] + pieces[:2] + pieces[3:],
                           merged, failures)
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
