#!/usr/bin/env python3
"""Malformed images through every path a user image enters kelmora-render:
--warp, a --warp sequence, --serve --warp, a scene's texture and --merge.
Each must be refused with one line of kelmora-render's own and exit status 1,
within 30 s, leaving no output file; --serve --warp must not start serving.

The images are made here: truncated and bit-flipped files of each format,
size and window bombs, a DDS with no channel masks, an RLA with its header
changed, wrong extensions, an empty file, a folder and a FIFO.

Usage: bad_images.py KELMORA_RENDER OIIOTOOL
"""

import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zlib
import struct

TIME_BOUND = 30.0


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_declaring(width, height):
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    rows = zlib.compress(b"\0" * 64)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", rows) +
            png_chunk(b"IEND", b""))


def dds_without_masks():
    header = bytearray(128)
    header[0:4] = b"DDS "
    struct.pack_into("<IIIII", header, 4, 124, 0x1007, 4, 4, 16)
    struct.pack_into("<II", header, 76, 32, 0x40)  # pixel format: RGB, all masks zero
    struct.pack_into("<I", header, 88, 32)
    return bytes(header) + bytes(64)


def make_valid(oiiotool, folder):
    made = {}
    for extension, extra in [("png", []), ("exr", ["-d", "half"]), ("tif", []), ("jpg", []),
                             ("bmp", []), ("tga", []), ("rla", []), ("hdr", []), ("dpx", []),
                             ("sgi", []), ("ppm", []), ("webp", []), ("fits", [])]:
        path = os.path.join(folder, "good." + extension)
        result = subprocess.run([oiiotool, "--pattern", "checker", "64x48", "3"] + extra +
                                ["-o", path], capture_output=True)
        if result.returncode == 0 and os.path.getsize(path) > 64:
            made[extension] = open(path, "rb").read()
    return made


def corpus(oiiotool, folder):
    cases = {}
    for extension, data in make_valid(oiiotool, folder).items():
        cases["truncated." + extension] = data[:len(data) // 3]
        flipped = bytearray(data)
        for at in range(16, len(flipped), max(1, len(flipped) // 24)):
            flipped[at] ^= 0x5A
        cases["flipped." + extension] = bytes(flipped)
        if extension == "rla":
            changed = bytearray(data)
            changed[0:2] = b"\xff\xff"
            cases["header-changed.rla"] = bytes(changed)
    cases["random-after-signature.png"] = b"\x89PNG\r\n\x1a\n" + os.urandom(200)
    cases["bomb-60000.png"] = png_declaring(60000, 60000)
    cases["no-masks.dds"] = dds_without_masks()
    cases["text.exr"] = b"not an image at all\n"
    cases["empty.png"] = b""
    window = os.path.join(folder, "window-bomb.exr")
    subprocess.run([oiiotool, "--pattern", "constant:color=1,0,0", "2x2", "3", "--fullsize",
                    "100000x100000", "-o", window], check=True)
    return cases


def check(name, command, out, failures, status=1):
    if os.path.exists(out):
        os.remove(out)
    started = time.monotonic()
    try:
        result = subprocess.run(command, capture_output=True, text=True, timeout=TIME_BOUND,
                                errors="replace")
    except subprocess.TimeoutExpired:
        failures.append(f"{name}: still running after {TIME_BOUND:.0f} s")
        return
    seconds = time.monotonic() - started
    lines = result.stderr.strip().splitlines()
    own = all(line.startswith("kelmora-render: ") for line in lines)
    if status is None:
        # Bits flipped in an uncompressed file may still make an image: it
        # reads, or is refused, in kelmora-render's own words alone.
        if result.returncode not in (0, 1) or not own:
            failures.append(f"{name}: {result.returncode}: {result.stderr.strip()}")
    elif status == 0:
        # A texture that is no file is one not found: a warning, no hang.
        if result.returncode != 0 or "warning" not in result.stderr:
            failures.append(f"{name}: {result.returncode}: {result.stderr.strip()}")
    elif result.returncode != 1:
        failures.append(f"{name}: exit status {result.returncode}: {result.stderr.strip()}")
    elif len(lines) != 1 or not lines[0].startswith("kelmora-render: "):
        failures.append(f"{name}: not one line of kelmora-render's: {result.stderr!r}")
    elif os.path.exists(out):
        failures.append(f"{name}: left {out}")
    print(f"{name}: {seconds:.1f} s: {lines[-1] if lines else ''}")


def check_serve(name, render, path, failures, may_read):
    """--serve --warp: refused before it serves, or (for a file that may still
    read) serving, then stopped."""
    command = [render, "--serve", "--port", "0", "--warp", path]
    started = time.monotonic()
    server = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              errors="replace")
    # The address it serves at goes to the standard output; a refusal to the
    # standard error, with the standard output closed at exit.
    lines_read = queue.Queue()
    threading.Thread(target=lambda: lines_read.put(server.stdout.readline()), daemon=True).start()
    try:
        said = lines_read.get(timeout=TIME_BOUND)
    except queue.Empty:
        server.kill()
        server.communicate()
        failures.append(f"{name}: nothing said after {TIME_BOUND:.0f} s")
        return
    if "live preview at" in said:
        server.send_signal(signal.SIGTERM)
        server.communicate(timeout=TIME_BOUND)
        if not may_read:
            failures.append(f"{name}: started serving: {said.strip()}")
        print(f"{name}: served")
        return
    try:
        out, err = server.communicate(timeout=TIME_BOUND)
    except subprocess.TimeoutExpired:
        server.kill()
        server.communicate()
        failures.append(f"{name}: still running after {TIME_BOUND:.0f} s")
        return
    # Whatever it said on either stream: one line of its own.
    said = said + out + err
    lines = said.strip().splitlines()
    if server.returncode != 1:
        failures.append(f"{name}: exit status {server.returncode}: {said.strip()}")
    elif len(lines) != 1 or not lines[0].startswith("kelmora-render: "):
        failures.append(f"{name}: not one line of kelmora-render's: {said!r}")
    print(f"{name}: {time.monotonic() - started:.1f} s: {lines[-1] if lines else ''}")


def scene_with_texture(folder, image):
    scene = os.path.join(folder, "textured.obj")
    with open(os.path.join(folder, "textured.mtl"), "w") as mtl:
        mtl.write(f"newmtl m\nKd 1 1 1\nmap_Kd {image}\n")
    with open(scene, "w") as obj:
        obj.write("mtllib textured.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                  "usemtl m\nf 1/1 2/2 3/3\n")
    return scene


def main():
    render, oiiotool = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for name, data in corpus(oiiotool, folder).items():
            path = os.path.join(folder, name)
            with open(path, "wb") as file:
                file.write(data)
            paths.append(path)
        paths.append(os.path.join(folder, "window-bomb.exr"))
        os.mkdir(os.path.join(folder, "folder.png"))
        paths.append(os.path.join(folder, "folder.png"))
        os.mkfifo(os.path.join(folder, "fifo.png"))
        paths.append(os.path.join(folder, "fifo.png"))
        out = os.path.join(folder, "out.png")
        for path in paths:
            name = os.path.basename(path)
            may_read = name.startswith(("flipped.", "header-changed."))
            status = None if may_read else 1
            check(f"--warp {name}", [render, "--warp", path, "--out", out], out, failures, status)
            sequence = os.path.join(folder, "seq.0001" + os.path.splitext(name)[1])
            if os.path.isfile(path) and not os.path.exists(sequence):
                os.symlink(path, sequence)
                pattern = sequence.replace("0001", "####")
                check(f"--warp sequence {name}",
                      [render, "--warp", pattern, "--frames", "1", "--out",
                       out.replace("out", "out.####")], out.replace("out", "out.0001"), failures, status)
                os.remove(sequence)
            check_serve(f"--serve --warp {name}", render, path, failures, may_read)
            check(f"texture {name}", [render, "--scene", scene_with_texture(folder, path),
                                      "--width", "32", "--height", "24", "--out", out], out,
                  failures, status if os.path.isfile(path) else 0)
            check(f"--merge {name}", [render, "--merge", "--out", out, path], out, failures, 1)
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
