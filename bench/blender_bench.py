"""Blender through the kelmora lens, timed in one Blender process (run by
scripts/bench): the add-on's frame against a plain Cycles frame of the same
scene and samples, and the plate's density traded against noise (PSNR of
each density's lens frame against a reference rendered at density 4 with
sixteen times the samples). Prints the bench table's tab-separated rows.

    blender -b --factory-startup --addons kelmora_lens --python blender_bench.py -- RUNS
"""

import math
import os
import statistics
import sys
import tempfile
import time

import bpy
import numpy as np

WIDTH, HEIGHT, SAMPLES = 320, 180, 64
FOLDER = tempfile.mkdtemp(prefix="kelmora-blender-bench-")
RUNS = int(sys.argv[sys.argv.index("--") + 1]) if "--" in sys.argv else 3


def scene_at(samples):
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = samples
    scene.cycles.use_denoising = False
    scene.cycles.use_adaptive_sampling = False
    scene.render.resolution_x, scene.render.resolution_y = WIDTH, HEIGHT
    scene.render.resolution_percentage = 100
    scene.render.image_settings.file_format = "OPEN_EXR"
    scene.render.image_settings.color_depth = "32"
    bpy.data.objects["Cube"].rotation_euler = (0.4, 0.2, 0.7)
    return scene


def timed_frame(scene, name):
    scene.render.filepath = os.path.join(FOLDER, name)
    start = time.perf_counter()
    bpy.ops.render.render(write_still=True)
    return time.perf_counter() - start, os.path.join(FOLDER, name + ".exr")


def pixels(path):
    image = bpy.data.images.load(path)
    values = np.empty(image.size[0] * image.size[1] * 4, np.float32)
    image.pixels.foreach_get(values)
    bpy.data.images.remove(image)
    return values.reshape(-1, 4)


def psnr(mine, reference):
    covered = reference[:, 3] > 0.99
    error = np.mean((mine[covered, :3] - reference[covered, :3]) ** 2)
    return 10 * math.log10(1.0 / error)


def set_lens(scene, enabled, density=None):
    settings = scene.camera.data.kelmora
    settings.enabled = enabled
    settings.density_auto = density is None
    settings.density = density or 1.0


def overhead_row(scene):
    plain, through = [], []
    for run in range(RUNS):
        set_lens(scene, False)
        plain.append(timed_frame(scene, f"plain{run}")[0])
        set_lens(scene, True)
        through.append(timed_frame(scene, f"lens{run}")[0])
    now, then = statistics.median(through), statistics.median(plain)
    print(f"Blender {WIDTH}x{HEIGHT}, {SAMPLES} spp: add-on frame (auto plate) / plain Cycles frame"
          f"\t{now:.3f}\t{then:.3f}\t{now / then:.3f}\t<= 1.2")


def density_rows(scene):
    scene.cycles.samples = SAMPLES * 16
    set_lens(scene, True, 4.0)
    reference = pixels(timed_frame(scene, "reference")[1])
    scene.cycles.samples = SAMPLES
    for density in (1.0, 1.5, 2.0, 4.0):
        set_lens(scene, True, density)
        seconds, path = timed_frame(scene, f"density{density}")
        print(f"Blender plate density {density:g}: PSNR against the reference (dB) and seconds"
              f"\t{psnr(pixels(path), reference):.1f}\t{seconds:.3f}\t\t")


def main():
    scene = scene_at(SAMPLES)
    overhead_row(scene)
    density_rows(scene)


main()
