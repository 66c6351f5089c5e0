# The routes docs/stmap.md gives from a plate to the lens image (oiiotool's
# st_warp, ffmpeg's remap, Blender's compositor, kelmora-render's --warp)
# and back (--unwarp), each compared with kelmora-render's own lens render
# of the same camera by PSNR over the pixels the render covers fully. Small
# frames and few samples; Blender starts once for every plate.
import os
import pathlib
import subprocess

import numpy as np
import OpenImageIO as oiio
import pytest

RENDER = os.environ["KELMORA_RENDER"]
ROOT = pathlib.Path(os.environ["KELMORA_ROOT"])
BLENDER = os.environ.get("KELMORA_BLENDER", "blender")
FFMPEG = os.environ.get("KELMORA_FFMPEG", "ffmpeg")
OIIOTOOL = os.environ.get("KELMORA_OIIOTOOL", "oiiotool")

# The frame's size: 320x180 keeps the test quick; KELMORA_ROUTES_SIZE=640x360
# measures the routes at a larger size once (the floors below are for 320x180).
WIDTH, HEIGHT = (int(side) for side in os.environ.get("KELMORA_ROUTES_SIZE", "320x180").split("x"))
# A lens that is not the same across and down, and looks beyond the frame.
FRAME = ["--width", str(WIDTH), "--height", str(HEIGHT), "--scale-x", "1.15", "--scale-y", "0.95"]
SPP = ["--spp", "16"]
PLATES = {"1_1": ("1", "1"), "2_2": ("2", "2"), "auto": ("auto", "auto")}

# The least PSNR (dB) each route reaches against the lens render, a little
# under what it measured (see the figures test_routes prints).
FLOORS = {
    # The lens looks beyond a plate of the frame's field: black there.
    "1_1": {"oiiotool": 19.5, "ffmpeg": 19, "blender": 19.5, "warp": 19.5},
    "2_2": {"oiiotool": 29, "ffmpeg": 26, "blender": 30, "warp": 30.5},
    "auto": {"oiiotool": 29, "ffmpeg": 26, "blender": 30, "warp": 30.5},
}


def run(args, cwd):
    result = subprocess.run([str(a) for a in args], cwd=cwd, capture_output=True, text=True)
    assert result.returncode == 0, f"{args}: {result.stderr}"
    return result.stdout


def srgb_to_linear(values):
    return np.where(values <= 0.04045, values / 12.92, ((values + 0.055) / 1.055) ** 2.4)


def pixels(path):
    """Linear RGBA with associated alpha, whatever the file."""
    buf = oiio.ImageBuf(str(path))
    assert not buf.has_error, buf.geterror()
    values = buf.get_pixels(oiio.FLOAT).copy()
    if str(path).endswith(".png"):
        values[..., :3] = srgb_to_linear(values[..., :3]) * values[..., 3:4]
    return values


def psnr(image, reference):
    covered = reference[..., 3] > 0.99
    difference = np.clip(image[..., :3], 0, 1) - np.clip(reference[..., :3], 0, 1)
    return 10 * np.log10(1 / np.mean(difference[covered] ** 2))


def plate_flags(name):
    overscan, density = PLATES[name]
    return ["--overscan", overscan, "--plate-density", density]


@pytest.fixture(scope="module")
def work(tmp_path_factory):
    folder = tmp_path_factory.mktemp("routes")
    run([RENDER, *FRAME, *SPP, "--out", "lens.exr"], folder)
    blender_jobs = []
    for name in PLATES:
        flags = plate_flags(name)
        run([RENDER, *FRAME, *SPP, "--no-lens", *flags, "--out", f"plate_{name}.exr"], folder)
        run([RENDER, *FRAME, *SPP, "--no-lens", *flags, "--depth", "16",
             "--out", f"plate_{name}.png"], folder)
        run([RENDER, *FRAME, *flags, "--stmap", f"map_{name}.exr",
             "--ffmpeg-maps", f"ffmpeg_{name}"], folder)
        run([OIIOTOOL, f"plate_{name}.exr", f"map_{name}.exr", "--st_warp:flip_t=1",
             "--cut", f"{WIDTH}x{HEIGHT}+0+0", f"map_{name}.exr", "--ch", "A,A,A,A", "--mul",
             "-o", f"oiiotool_{name}.exr"], folder)
        run([FFMPEG, "-y", "-v", "error", "-i", f"plate_{name}.png", "-i",
             f"ffmpeg_{name}_x.pgm", "-i", f"ffmpeg_{name}_y.pgm", "-lavfi", "remap",
             "-frames:v", "1", "-pix_fmt", "rgba64be", f"ffmpeg_{name}.png"], folder)
        run([RENDER, "--warp", f"plate_{name}.exr", *FRAME[4:], "--out", f"warp_{name}.exr"],
            folder)
        run([RENDER, "--unwarp", "lens.exr", *FRAME, *flags, "--out", f"unwarp_{name}.exr"],
            folder)
        blender_jobs += [f"plate_{name}.exr", f"map_{name}.exr", f"blender_{name}.exr"]
    run([BLENDER, "-b", "--factory-startup", "--python-exit-code", "1", "--python",
         ROOT / "scripts" / "stmap-blender.py", "--", *blender_jobs], folder)
    return folder


@pytest.mark.parametrize("name", PLATES)
def test_compositors_match_the_lens_render(work, name):
    lens = pixels(work / "lens.exr")
    figures = {route: psnr(pixels(work / f"{route}_{name}.{'png' if route == 'ffmpeg' else 'exr'}"),
                           lens)
               for route in ("oiiotool", "ffmpeg", "blender", "warp")}
    print(name, {route: round(value, 1) for route, value in figures.items()})
    for route, floor in FLOORS[name].items():
        assert figures[route] >= floor, (route, figures[route])


def test_a_denser_wider_plate_is_sharper_in_blender(work):
    lens = pixels(work / "lens.exr")
    gain = psnr(pixels(work / "blender_auto.exr"), lens) - psnr(
        pixels(work / "blender_1_1.exr"), lens)
    print("Blender auto over 1 and 1:", round(gain, 1), "dB")
    assert gain >= 3


def test_the_maps_alpha_is_the_renders(work):
    lens_alpha = pixels(work / "lens.exr")[..., 3]
    map_alpha = pixels(work / "map_1_1.exr")[..., 3]
    partial = lambda alpha: int(np.count_nonzero((alpha > 0) & (alpha < 1)))
    mean_difference = float(np.mean(np.abs(lens_alpha - map_alpha)))
    print("alpha: mean |difference|", mean_difference, "partial pixels: render",
          partial(lens_alpha), "map", partial(map_alpha))
    assert mean_difference < 0.005
    assert partial(map_alpha) > 0.8 * partial(lens_alpha)


@pytest.mark.parametrize("name", PLATES)
def test_unwarp_gives_the_plate_back(work, name):
    unwarped = pixels(work / f"unwarp_{name}.exr")
    plate = pixels(work / f"plate_{name}.exr")
    value = psnr(plate, unwarped)
    print("unwarp", name, round(value, 1), "dB")
    assert value >= 24


def test_ffmpeg_maps_point_outside_the_plate_beyond_the_lens(work):
    data = (work / "ffmpeg_1_1_x.pgm").read_bytes()
    header = f"P5\n{WIDTH} {HEIGHT}\n65535\n".encode()
    assert data.startswith(header)
    columns = np.frombuffer(data[len(header):], dtype=">u2").reshape(HEIGHT, WIDTH)
    stmap = pixels(work / "map_1_1.exr")
    along = np.floor(stmap[..., 0].astype(np.float64) * WIDTH)
    on_plate = (stmap[..., 3] >= 0.5) & (along >= 0) & (along < WIDTH)
    assert np.all(columns[~on_plate] == 65535)
    assert np.array_equal(columns[on_plate], along[on_plate])
