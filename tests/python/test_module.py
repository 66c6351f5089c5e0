"""The kelmora module against kelmora-render: its maps and warps are the
CLI's files bit for bit, bend is the plug-in's answer, and bad arguments
raise one-line exceptions."""

import threading
import time

import numpy as np
import pytest

from conftest import PLUGIN, read_exr, run_render, same_bits, write_exr

# Lens settings as the module takes them and as kelmora-render's flags.
LENSES = [
    ({}, []),
    ({"amount": 0.5, "fit": "circle"}, ["--amount", "0.5", "--fit", "circle"]),
    ({"amount": 1.0, "scale_x": 1.25, "scale_y": 0.75}, ["--amount", "1", "--scale-x", "1.25", "--scale-y", "0.75"]),
    ({"amount": 0.75, "clip": False, "scale_z": 0.5}, ["--no-clip", "--scale-z", "0.5"]),
]
OPTICS = {"aperture": 2.5, "focal": 1.25}
OPTICS_FLAGS = ["--aperture", "2.5", "--focal", "1.25"]


@pytest.mark.parametrize("inverse", [False, True], ids=["forward", "inverse"])
@pytest.mark.parametrize("lens_args,flags", LENSES, ids=["default", "circle", "scaled", "no-clip"])
def test_maps_equal_the_cli_files(kelmora, tmp_path, lens_args, flags, inverse):
    lens = kelmora.Lens(**lens_args)
    mine = lens.stmap(96, 54, inverse=inverse, **OPTICS)
    path = tmp_path / "map.exr"
    run_render("--stmap-inverse" if inverse else "--stmap", path, "--width", 96, "--height", 54,
               *flags, *OPTICS_FLAGS)
    assert mine.dtype == np.float32 and mine.shape == (54, 96, 4)
    assert same_bits(mine, read_exr(path))


PLATES = [(2, 1), (1.5, 2), ("auto", "auto")]


@pytest.mark.parametrize("inverse", [False, True], ids=["forward", "inverse"])
@pytest.mark.parametrize("overscan,density", PLATES, ids=["2x1", "1.5x2", "auto"])
def test_maps_of_larger_plates_equal_the_cli_files(kelmora, tmp_path, overscan, density, inverse):
    lens = kelmora.Lens(scale_x=1.2, scale_y=1.1)
    mine = lens.stmap(64, 36, overscan=overscan, plate_density=density, inverse=inverse)
    path = tmp_path / "map.exr"
    run_render("--stmap-inverse" if inverse else "--stmap", path, "--width", 64, "--height", 36,
               "--scale-x", "1.2", "--scale-y", "1.1", "--overscan", overscan,
               "--plate-density", density)
    assert same_bits(mine, read_exr(path))
    plate = lens.plate(64, 36, overscan=overscan, plate_density=density)
    if inverse:
        assert mine.shape == (plate["height"], plate["width"], 4)
    if overscan == "auto":
        assert plate["overscan"] > 1 and plate["plate_density"] >= 1


@pytest.mark.parametrize("unwarp", [False, True], ids=["warp", "unwarp"])
def test_warps_over_a_larger_plate_equal_the_cli(kelmora, tmp_path, unwarp):
    rng = np.random.default_rng(7)
    image = rng.random((36, 64, 3), dtype=np.float32)
    write_exr(tmp_path / "in.exr", image)
    lens = kelmora.Lens(scale_x=1.2)
    call = lens.unwarp if unwarp else lens.warp
    mine = call(image, overscan=2, plate_density=1.5)
    run_render("--unwarp" if unwarp else "--warp", tmp_path / "in.exr", "--out",
               tmp_path / "out.exr", "--scale-x", "1.2", "--overscan", 2, "--plate-density", 1.5)
    assert same_bits(mine, read_exr(tmp_path / "out.exr"))
    assert mine.shape == ((108, 192, 4) if unwarp else (12, 21, 4))


@pytest.mark.parametrize("channels", [1, 3, 4])
def test_warp_equals_the_cli_warp_of_the_saved_image(kelmora, tmp_path, channels):
    rng = np.random.default_rng(channels)
    plate = rng.random((45, 80, channels), dtype=np.float32)
    if channels == 4:
        plate[..., :3] *= plate[..., 3:]  # associated alpha
    write_exr(tmp_path / "plate.exr", plate)
    lens = kelmora.Lens(amount=0.6, scale_x=1.1)
    mine = lens.warp(plate, width=64, **OPTICS)
    run_render("--warp", tmp_path / "plate.exr", "--out", tmp_path / "lens.exr", "--width", 64,
               "--amount", "0.6", "--scale-x", "1.1", *OPTICS_FLAGS)
    theirs = read_exr(tmp_path / "lens.exr")
    assert mine.shape == (36, 64, channels + 1 if channels < 4 else channels)
    assert same_bits(mine, theirs)


def test_bend_is_the_plugins_answer(kelmora):
    lens = kelmora.Lens(amount=0.75, scale_z=2.0)
    width, height = 64, 36
    centres_x = (np.arange(width) + 0.5) / width * 2 - 1
    centres_y = 1 - (np.arange(height) + 0.5) / height * 2
    half_width = 3.0 / 2
    half_height = half_width * height / width
    x, y = np.meshgrid(centres_x * half_width, centres_y * half_height)
    rays = np.stack([x, y, -np.ones_like(x)], axis=-1)
    rays /= np.linalg.norm(rays, axis=-1, keepdims=True)
    bent, traced = lens.bend(rays.astype(np.float32), aperture=3.0, focal=1.0,
                             aspect=width / height)
    assert bent.shape == rays.shape and traced.shape == rays.shape[:2]
    assert bent.dtype == np.float32 and traced.dtype == bool
    # Where the bent rays meet the image plane is the forward map's s, t.
    stmap = lens.stmap(width, height)
    coverage = stmap[..., 3]
    assert traced[coverage == 1].all() and not traced[coverage == 0].any()
    depth = -bent[..., 2].astype(np.float64)
    s = 0.5 + 1.0 / 3.0 * bent[..., 0] / depth
    t = 0.5 + 1.0 / (2 * half_height) * bent[..., 1] / depth
    assert np.allclose(s[traced], stmap[..., 0][traced], atol=1e-6)
    assert np.allclose(t[traced], stmap[..., 1][traced], atol=1e-6)
    assert np.all(bent[~traced] == 0)


@pytest.mark.parametrize("clip,expected", [(True, False), (False, True), (2, True)])
def test_bend_without_bending(kelmora, clip, expected):
    """amount 0: every ray's factor is 1, clipped with clip 1 only."""
    lens = kelmora.Lens(amount=0.0, clip=clip)
    rays = np.array([[0.0, 0.0, -1.0], [0.6, 0.0, -0.8]], np.float32)
    bent, traced = lens.bend(rays)
    assert traced.tolist() == [expected, expected]
    if expected:
        assert np.allclose(bent, rays, atol=1e-6)


def test_bend_keeps_any_leading_shape(kelmora):
    rays = np.zeros((2, 3, 5, 3), np.float64)
    rays[..., 2] = -1
    bent, traced = kelmora.Lens().bend(rays)
    assert bent.shape == (2, 3, 5, 3) and traced.shape == (2, 3, 5) and traced.all()
    assert np.all(bent == np.array([0, 0, -1], np.float32))


def test_lens_reports_its_settings(kelmora):
    lens = kelmora.Lens(amount=0.5, fit="circle", clip=False, plugin=PLUGIN)
    assert (lens.amount, lens.scale_x, lens.clip, lens.fit, lens.plugin) == \
        (0.5, 1.0, 0, "circle", PLUGIN)
    assert kelmora.Lens().plugin.endswith("kelmora.so")
    assert "amount=0.5" in repr(lens)
    assert kelmora.__version__.count(".") == 2


def test_long_calls_let_other_threads_run(kelmora):
    """While a map is computed, this thread keeps running: the call holds no GIL."""
    lens = kelmora.Lens()
    call = []

    def map_in_background():
        start = time.perf_counter()
        lens.stmap(1024, 1024, inverse=True)
        call.extend([start, time.perf_counter()])

    worker = threading.Thread(target=map_in_background)
    ran = []
    worker.start()
    while worker.is_alive():
        ran.append(time.perf_counter())
        time.sleep(0.001)
    worker.join()
    start, end = call
    assert sum(start < moment < end for moment in ran) > 10


def bad_calls(kelmora, tmp_path):
    not_a_plugin = tmp_path / "not-a-plugin.so"
    not_a_plugin.write_bytes(b"\x7fELF but not really")
    lens = kelmora.Lens()
    image = np.zeros((8, 8, 3), np.float32)
    return [
        (ValueError, "amount", lambda: kelmora.Lens(amount=float("nan"))),
        (ValueError, "scale_y", lambda: kelmora.Lens(scale_y=float("inf"))),
        (ValueError, "fit", lambda: kelmora.Lens(fit="square")),
        (ValueError, "clip", lambda: kelmora.Lens(clip=2**40)),
        (TypeError, "clip", lambda: kelmora.Lens(clip="on")),
        (OSError, "no such file", lambda: kelmora.Lens(plugin=tmp_path / "missing.so")),
        (OSError, "not-a-plugin.so", lambda: kelmora.Lens(plugin=not_a_plugin)),
        (OSError, "folder", lambda: kelmora.Lens(plugin=tmp_path)),
        (ValueError, "width", lambda: lens.stmap(0, 10)),
        (ValueError, "height", lambda: lens.stmap(10, 100000)),
        (ValueError, "aperture", lambda: lens.stmap(10, 10, aperture=float("nan"))),
        (ValueError, "focal", lambda: lens.stmap(10, 10, focal=-1)),
        (TypeError, "incompatible", lambda: lens.stmap("10", 10)),
        (TypeError, "float", lambda: lens.warp(np.zeros((8, 8, 3), np.int32))),
        (TypeError, "numpy array", lambda: lens.warp([[[0.0]]])),
        (ValueError, "three dimensions", lambda: lens.warp(np.zeros((8, 8), np.float32))),
        (ValueError, "channels", lambda: lens.warp(np.zeros((8, 8, 0), np.float32))),
        (ValueError, "image", lambda: lens.warp(np.zeros((0, 8, 3), np.float32))),
        (ValueError, "aspect ratio", lambda: lens.warp(image, width=8, height=4)),
        (ValueError, "size", lambda: lens.warp(image, width=0)),
        (ValueError, "last dimension", lambda: lens.bend(np.zeros((4, 2), np.float32))),
        (ValueError, "aspect", lambda: lens.bend(np.zeros((4, 3), np.float32), aspect=0)),
        (TypeError, "float", lambda: lens.bend(np.zeros((4, 3), bool))),
        (ValueError, "overscan", lambda: lens.stmap(10, 10, overscan=0.5)),
        (ValueError, "plate_density", lambda: lens.plate(10, 10, plate_density="lots")),
        (TypeError, "overscan", lambda: lens.warp(image, overscan=None)),
    ]


def test_bad_arguments_raise_one_line(kelmora, tmp_path):
    for kind, words, call in bad_calls(kelmora, tmp_path):
        with pytest.raises(kind) as raised:
            call()
        message = str(raised.value)
        assert words in message, (kind, words, message)
        assert "\n" not in message.strip() or kind is TypeError, message
        assert "--" not in message, message
