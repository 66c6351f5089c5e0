"""The kelmora_lens add-on in Debian's Blender, headless, with Cycles on
the CPU. Run inside Blender:

    blender -b --factory-startup --python-exit-code 1 --addons kelmora_lens \
        --python test_addon.py

Each test renders tiny frames; a failed check ends Blender with exit code 1.
The figures it prints (PSNR against kelmora-render --warp of Blender's own
plate) are the ones docs/blender.md states."""

import math
import os
import subprocess
import sys
import tempfile
import traceback

import addon_utils
import bpy
import numpy as np
import OpenImageIO as oiio

RENDER = os.environ["KELMORA_RENDER"]
PLUGIN = os.environ["KELMORA_PLUGIN"]
WIDTH, HEIGHT = 96, 54
SAMPLES = 4
FOLDER = tempfile.mkdtemp(prefix="kelmora-blender-test-")


def read_exr(path):
    image = oiio.ImageInput.open(path)
    assert image, oiio.geterror()
    pixels = np.asarray(image.read_image(oiio.FLOAT), np.float32)
    image.close()
    return pixels


def psnr(mine, reference):
    """Over the pixels the reference's lens covers fully, its RGB."""
    covered = reference[..., 3] > 0.99
    error = np.mean((mine[covered][:, :3] - reference[covered][:, :3]) ** 2)
    return math.inf if error == 0 else 10 * math.log10(1.0 / error)


def set_up_scene(addon=True):
    """The factory scene, small, through the lens (with the add-on)."""
    bpy.ops.wm.read_factory_settings(use_empty=False)
    if addon:
        addon_utils.enable("kelmora_lens", default_set=True)
    else:
        addon_utils.disable("kelmora_lens", default_set=True)
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = SAMPLES
    scene.cycles.use_denoising = False  # Debian's Blender has no denoiser
    scene.cycles.seed = 3
    scene.render.threads_mode = "FIXED"
    scene.render.threads = 2
    scene.render.resolution_x, scene.render.resolution_y = WIDTH * 2, HEIGHT * 2
    scene.render.resolution_percentage = 50
    scene.render.image_settings.file_format = "OPEN_EXR"
    scene.render.image_settings.color_depth = "32"
    scene.render.filepath = os.path.join(FOLDER, "lens_")
    bpy.data.objects["Cube"].rotation_euler = (0.4, 0.2, 0.7)
    if not addon:
        return scene
    settings = scene.camera.data.kelmora
    settings.enabled = True
    settings.amount = 0.75
    settings.scale_x = 1.1
    settings.overscan_auto = False
    settings.overscan = 1.5
    settings.density_auto = False
    settings.density = 1.0
    return scene


def render_still(scene, name):
    scene.render.filepath = os.path.join(FOLDER, name)
    bpy.ops.render.render(write_still=True)
    return os.path.join(FOLDER, name + ".exr")


def plate_by_hand(scene, name, amount):
    """The plate rendered without the add-on: what it should render, set by
    hand from kelmora's plate for the frame."""
    import kelmora
    camera = scene.camera.data
    lens = kelmora.Lens(amount=amount, scale_x=1.1)
    plate = lens.plate(WIDTH, HEIGHT, aperture=camera.sensor_width, focal=camera.lens,
                       overscan=1.5, plate_density=1.0)
    saved = (camera.kelmora.enabled, camera.sensor_width, camera.sensor_fit)
    camera.kelmora.enabled = False
    camera.sensor_fit = "HORIZONTAL"
    camera.sensor_width = plate["aperture"]
    scene.render.resolution_x, scene.render.resolution_y = plate["width"], plate["height"]
    scene.render.resolution_percentage = 100
    scene.cycles.samples = max(1, math.ceil(SAMPLES / (plate["overscan"] * plate["plate_density"]) ** 2))
    path = render_still(scene, name)
    camera.kelmora.enabled, camera.sensor_width, camera.sensor_fit = saved
    return path, plate


def cli_warp(plate_path, plate, camera, amount, name):
    out = os.path.join(FOLDER, name)
    done = subprocess.run(
        [RENDER, "--plugin", PLUGIN, "--quiet", "--warp", plate_path, "--out", out,
         "--width", str(WIDTH), "--height", str(HEIGHT), "--aperture", repr(camera.sensor_width),
         "--focal", repr(camera.lens), "--overscan", repr(plate["overscan"]),
         "--plate-density", repr(plate["plate_density"]), "--amount", repr(amount),
         "--scale-x", repr(1.1)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return read_exr(out)


def test_frame_is_the_warp_of_blenders_own_plate():
    scene = set_up_scene()
    lens_frame = read_exr(render_still(scene, "frame"))
    assert lens_frame.shape == (HEIGHT, WIDTH, 4)
    plate_scene = set_up_scene()
    plate_path, plate = plate_by_hand(plate_scene, "plate", 0.75)
    warped = cli_warp(plate_path, plate, plate_scene.camera.data, 0.75, "warped.exr")
    figure = psnr(lens_frame, warped)
    print(f"add-on frame against --warp of Blender's plate: {figure:.1f} dB, "
          f"bit-identical: {np.array_equal(lens_frame, warped)}")
    assert figure > 40
    assert lens_frame[0, 0, 3] == 0 and lens_frame[HEIGHT // 2, WIDTH // 2, 3] > 0.99


def test_a_render_that_writes_nothing_shows_the_lens_image():
    """F12: the lens image of the frame as the image "kelmora lens"."""
    scene = set_up_scene()
    written = read_exr(render_still(scene, "still"))
    bpy.ops.render.render()
    image = bpy.data.images["kelmora lens"]
    assert tuple(image.size) == (WIDTH, HEIGHT)
    pixels = np.empty(WIDTH * HEIGHT * 4, np.float32)
    image.pixels.foreach_get(pixels)
    assert np.array_equal(pixels.reshape(HEIGHT, WIDTH, 4)[::-1], written)


def test_scene_is_put_back_after_a_render():
    scene = set_up_scene()
    camera = scene.camera.data
    camera.sensor_fit = "VERTICAL"

    def state():
        image = scene.render.image_settings
        return (scene.render.resolution_x, scene.render.resolution_y,
                scene.render.resolution_percentage, scene.render.filepath,
                image.file_format, image.color_depth, scene.cycles.samples,
                camera.sensor_width, camera.sensor_height, camera.sensor_fit, camera.lens)

    before = state()
    render_still(scene, "lens_")
    scene.render.filepath = before[3]
    assert state() == before


def test_each_keyframed_frame_has_its_own_lens():
    scene = set_up_scene()
    settings = scene.camera.data.kelmora
    for frame, amount in ((1, 0.3), (3, 0.9)):
        settings.amount = amount
        settings.keyframe_insert("amount", frame=frame)
    scene.frame_start, scene.frame_end, scene.frame_step = 1, 3, 2
    scene.render.filepath = os.path.join(FOLDER, "keyed_")
    bpy.ops.render.render(animation=True)
    for frame, amount in ((1, 0.3), (3, 0.9)):
        lens_frame = read_exr(os.path.join(FOLDER, f"keyed_{frame:04d}.exr"))
        plate_scene = set_up_scene()
        plate_path, plate = plate_by_hand(plate_scene, f"keyed_plate_{frame}", amount)
        warped = cli_warp(plate_path, plate, plate_scene.camera.data, amount, f"keyed_{frame}.exr")
        figure = psnr(lens_frame, warped)
        print(f"keyframed amount {amount} at frame {frame}: {figure:.1f} dB")
        assert figure > 40


def test_a_disabled_camera_renders_as_without_the_addon():
    scene = set_up_scene()
    scene.camera.data.kelmora.enabled = False
    with_addon = read_exr(render_still(scene, "disabled"))
    without = read_exr(render_still(set_up_scene(addon=False), "plain"))
    assert with_addon.shape == (HEIGHT, WIDTH, 4)
    assert np.array_equal(with_addon, without)


def test_command_line_frame_render():
    """blender -b FILE --addons kelmora_lens -f 1 writes the lens image, as
    the same render in this session does; an orthographic camera is refused
    with one line and exit code 1."""
    scene = set_up_scene()
    scene.render.image_settings.file_format = "PNG"
    scene.render.filepath = os.path.join(FOLDER, "batch_")
    blend = os.path.join(FOLDER, "scene.blend")
    bpy.ops.wm.save_as_mainfile(filepath=blend)
    scene.render.filepath = "/proc/kelmora-cannot-write-here/batch_"
    unwritable_blend = os.path.join(FOLDER, "unwritable.blend")
    bpy.ops.wm.save_as_mainfile(filepath=unwritable_blend, copy=True)
    scene.camera.data.type = "ORTHO"
    refused_blend = os.path.join(FOLDER, "ortho.blend")
    bpy.ops.wm.save_as_mainfile(filepath=refused_blend, copy=True)
    before = open(blend, "rb").read()
    runs = ((blend, 0, None),
            (refused_blend, 1, "kelmora lens: cannot render through the lens: camera Camera is ortho"),
            (unwritable_blend, 1, "kelmora lens: frame 1: "))
    for path, code, message in runs:
        done = subprocess.run([bpy.app.binary_path, "-b", path, "--addons", "kelmora_lens",
                               "-f", "1"], capture_output=True, text=True)
        assert done.returncode == code, done.stdout + done.stderr
        assert message is None or message in done.stderr, done.stderr
    assert open(blend, "rb").read() == before
    image = oiio.ImageInput.open(os.path.join(FOLDER, "batch_0001.png"))
    spec = image.spec()
    image.close()
    assert (spec.width, spec.height, spec.nchannels) == (WIDTH, HEIGHT, 4)


def test_the_viewport_edge_is_inscribed_in_the_camera_frame():
    from kelmora_lens import overlay
    from mathutils import Vector
    corners = [Vector((10, 20)), Vector((210, 20)), Vector((210, 120)), Vector((10, 120))]
    for fit, half_x, half_y in (("ELLIPSE", 100, 50), ("CIRCLE", 50, 50)):
        points = np.array(overlay.edge_points(corners, fit))
        radius = ((points[:, 0] - 110) / half_x) ** 2 + ((points[:, 1] - 70) / half_y) ** 2
        assert np.allclose(radius, 1), fit
        assert np.isclose(points[:, 0].max(), 110 + half_x)


def main():
    tests = [value for name, value in sorted(globals().items()) if name.startswith("test_")]
    failed = 0
    for test in tests:
        try:
            test()
            print(f"PASS {test.__name__}")
        except Exception:
            failed += 1
            print(f"FAIL {test.__name__}")
            traceback.print_exc()
    print(f"{len(tests) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


main()
