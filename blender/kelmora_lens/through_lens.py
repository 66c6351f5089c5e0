"""Rendering through the lens. When a render starts with a scene camera
whose lens is enabled, the scene is set to render the camera's pinhole
plate instead: the plate's size, a sensor F times as wide (the same focal
length), fewer samples per pixel, and 32-bit float EXR files in a folder of
their own. As each plate is written, the lens image is made from it with the
kelmora module and saved where, and as, the scene's own output would be.
When the render completes, fails or is cancelled, the scene gets back every
setting it had."""

import os
import shutil
import sys
import tempfile

import bpy
import numpy as np

from . import camera_match

# The one render through the lens in progress, or None.
_active = None

# The render settings the plate changes: (owner's path from the scene, name).
_RENDER_SETTINGS = [
    ("render", "resolution_x"), ("render", "resolution_y"),
    ("render", "resolution_percentage"), ("render", "filepath"),
    ("render", "use_file_extension"),
    ("render.image_settings", "file_format"), ("render.image_settings", "color_mode"),
    ("render.image_settings", "color_depth"), ("render.image_settings", "exr_codec"),
    ("cycles", "samples"), ("eevee", "taa_render_samples"),
]
_CAMERA_SETTINGS = ["sensor_fit", "sensor_width"]
_LENS_KEYS = ("amount", "scale_x", "scale_y", "scale_z", "clip", "fit")


def _owner(scene, path):
    owner = scene
    for name in path.split("."):
        owner = getattr(owner, name, None)
    return owner


def _report(message):
    print(f"kelmora lens: {message}", file=sys.stderr, flush=True)


def _value_at(data, path, frame, current):
    """A property's value at `frame`: its F-curve's where it is animated."""
    animation = data.animation_data
    if animation is not None and animation.action is not None:
        curve = animation.action.fcurves.find(path)
        if curve is not None:
            return curve.evaluate(frame)
    return current


def settings_at(camera_data, frame):
    """The camera's lens settings and focal length at `frame`."""
    settings = camera_data.kelmora
    values = {}
    for key in _LENS_KEYS:
        values[key] = _value_at(camera_data, f"kelmora.{key}", frame, getattr(settings, key))
    values["clip"] = bool(values["clip"])
    if not isinstance(values["fit"], str):
        values["fit"] = settings.bl_rna.properties["fit"].enum_items[int(values["fit"])].identifier
    values["fit"] = values["fit"].lower()
    focal = _value_at(camera_data, "lens", frame, camera_data.lens)
    return values, focal


def _frames(scene):
    frames = {scene.frame_current}
    frames.update(range(scene.frame_start, scene.frame_end + 1, max(1, scene.frame_step)))
    return sorted(frames)


class LensRender:
    """One render through the lens: what it changed, and its plate."""

    def __init__(self, scene):
        self.scene = scene
        self.camera = scene.camera
        camera_match.check_camera(scene, self.camera)
        if scene.render.use_border:
            raise camera_match.Unsupported("the lens renders whole frames; turn Render Region off")
        if scene.render.is_movie_format:
            raise camera_match.Unsupported("the lens writes images; render an image sequence "
                                           "and encode it")
        self.width, self.height = camera_match.frame_size(scene)
        data = self.camera.data
        self.aperture = camera_match.frame_optics(data, self.width, self.height)[0]
        self.plate = self._plate_over(_frames(scene))
        self.folder = tempfile.mkdtemp(prefix="kelmora-plates-")
        self.saved = [(path, name, getattr(_owner(scene, path), name))
                      for path, name in _RENDER_SETTINGS if _owner(scene, path) is not None]
        self.saved_camera = [(name, getattr(data, name)) for name in _CAMERA_SETTINGS]
        self.written = 0
        self.apply()

    def _plate_over(self, frames):
        """One plate for every frame: the largest factors any frame's lens asks."""
        settings = self.camera.data.kelmora
        asked = camera_match.factors(settings)
        plates = []
        for frame in frames:
            values, focal = settings_at(self.camera.data, frame)
            plates.append(camera_match.plate_of(tuple(sorted(values.items())), self.width,
                                                self.height, self.aperture, focal, *asked))
        overscan = max(plate["overscan"] for plate in plates)
        density = max(plate["plate_density"] for plate in plates)
        if settings.density_auto:
            density = max(1.0, min(density, camera_match.LARGEST_PLATE / overscan))
        return camera_match.plate_of(tuple(sorted(values.items())), self.width, self.height,
                                     self.aperture, focal, overscan, density)

    def apply(self):
        """The scene set to render the plate."""
        render = self.scene.render
        render.resolution_x = self.plate["width"]
        render.resolution_y = self.plate["height"]
        render.resolution_percentage = 100
        render.filepath = os.path.join(self.folder, "plate")
        render.use_file_extension = True
        image = render.image_settings
        image.file_format = "OPEN_EXR"
        image.color_mode = "RGBA"
        image.color_depth = "32"
        image.exr_codec = "ZIP"
        for path, name, value in self.saved:
            if name in ("samples", "taa_render_samples"):
                setattr(_owner(self.scene, path), name,
                        camera_match.plate_samples(value, self.plate))
        data = self.camera.data
        data.sensor_fit = "HORIZONTAL"
        data.sensor_width = self.aperture * self.plate["overscan"]

    def restore(self):
        """The scene as it was before the render."""
        for path, name, value in self.saved:
            setattr(_owner(self.scene, path), name, value)
        for name, value in self.saved_camera:
            setattr(self.camera.data, name, value)

    def written_plate(self):
        """The plate Blender has just written: the one file of the folder.
        (An animation's plate is named with its frame number, a still's
        without; the lens image's name follows it.)"""
        plates = os.listdir(self.folder)
        if len(plates) != 1:
            raise RuntimeError("Blender wrote no plate (did the render fail?)")
        return os.path.join(self.folder, plates[0])

    def output_path(self, frame, numbered):
        """Where the scene's own settings put the image of `frame`."""
        render = self.scene.render
        if numbered:
            return render.frame_path(frame=frame)
        path = bpy.path.abspath(render.filepath)
        if render.use_file_extension and not path.lower().endswith(render.file_extension):
            path += render.file_extension
        return path

    def lens_image(self, plate_path, frame):
        """The lens image of the plate Blender wrote for `frame`, as floats
        (rows, columns, 4), the first row the top."""
        plate = read_pixels(plate_path)
        values, focal = settings_at(self.camera.data, frame)
        lens = camera_match.lens_of(tuple(sorted(values.items())))
        return lens.warp(plate, aperture=self.aperture, focal=focal, width=self.width,
                         height=self.height, overscan=self.plate["overscan"],
                         plate_density=self.plate["plate_density"])

    def write_frame(self, frame):
        plate_path = self.written_plate()
        numbered = os.path.basename(plate_path) != "plate" + self.scene.render.file_extension
        pixels = self.lens_image(plate_path, frame)
        self.restore()
        try:
            save_pixels(pixels, self.output_path(frame, numbered), self.scene)
        finally:
            self.apply()
        os.remove(plate_path)
        self.written += 1

    def finish(self):
        self.restore()
        shutil.rmtree(self.folder, ignore_errors=True)


def read_pixels(path):
    """A float image file's pixels, (rows, columns, 4), the first row the top."""
    image = bpy.data.images.load(path, check_existing=False)
    try:
        width, height = image.size
        pixels = np.empty(width * height * 4, np.float32)
        image.pixels.foreach_get(pixels)
    finally:
        bpy.data.images.remove(image)
    return np.ascontiguousarray(pixels.reshape(height, width, 4)[::-1])


def image_of(pixels, name):
    """A float image of Blender's holding (rows, columns, 4) pixels."""
    height, width = pixels.shape[:2]
    image = bpy.data.images.get(name)
    if image is None or tuple(image.size) != (width, height):
        if image is not None:
            bpy.data.images.remove(image)
        image = bpy.data.images.new(name, width, height, alpha=True, float_buffer=True)
    image.pixels.foreach_set(np.ascontiguousarray(pixels[::-1]).ravel())
    return image


def save_pixels(pixels, path, scene):
    """The pixels saved as the scene saves its renders (format, depth,
    colour management)."""
    image = image_of(pixels, ".kelmora lens output")
    try:
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        image.save_render(path, scene=scene)
    finally:
        bpy.data.images.remove(image)


def _fail(message):
    """A failure told in one line; a batch render ends with exit code 1."""
    global _active
    _report(message)
    if _active is not None:
        _active.finish()
        _active = None
    if bpy.app.background:
        sys.exit(1)


@bpy.app.handlers.persistent
def on_render_init(scene, *_):
    global _active
    if _active is not None:
        _active.finish()
        _active = None
    camera = scene.camera
    if camera is None or camera.type != "CAMERA" or not camera.data.kelmora.enabled:
        return
    try:
        _active = LensRender(scene)
    except (camera_match.Unsupported, ValueError, OSError) as refused:
        _fail(f"cannot render through the lens: {refused}")


@bpy.app.handlers.persistent
def on_render_write(scene, *_):
    if _active is None or scene != _active.scene:
        return
    frame = scene.frame_current
    try:
        _active.write_frame(frame)
    except Exception as failed:  # the frame's failure ends the render, whatever it is
        _fail(f"frame {frame}: {failed}")


@bpy.app.handlers.persistent
def on_render_complete(scene, *_):
    global _active
    if _active is None:
        return
    render, _active = _active, None
    try:
        if render.written == 0:
            show_in_render_window(render)
    except Exception as failed:  # the render itself is done; say why its lens image is not
        _report(f"no lens image for the render window: {failed}")
    finally:
        render.finish()


@bpy.app.handlers.persistent
def on_render_cancel(scene, *_):
    global _active
    if _active is not None:
        _active.finish()
        _active = None


def show_in_render_window(render):
    """A render that wrote no file (F12): the lens image of the plate just
    rendered, as the image "kelmora lens", shown in place of the render
    result wherever an image editor shows it."""
    result = bpy.data.images.get("Render Result")
    if result is None:
        return
    plate_path = os.path.join(render.folder, "render_result.exr")
    result.save_render(plate_path, scene=render.scene)
    pixels = render.lens_image(plate_path, render.scene.frame_current)
    image = image_of(pixels, "kelmora lens")
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == "IMAGE_EDITOR" and area.spaces.active.image == result:
                area.spaces.active.image = image


@bpy.app.handlers.persistent
def on_save_pre(*_):
    if _active is not None:
        _active.restore()


@bpy.app.handlers.persistent
def on_save_post(*_):
    if _active is not None:
        _active.apply()


_HANDLERS = [
    (bpy.app.handlers.render_init, on_render_init),
    (bpy.app.handlers.render_write, on_render_write),
    (bpy.app.handlers.render_complete, on_render_complete),
    (bpy.app.handlers.render_cancel, on_render_cancel),
    (bpy.app.handlers.save_pre, on_save_pre),
    (bpy.app.handlers.save_post, on_save_post),
]


def register():
    for handlers, handler in _HANDLERS:
        if handler not in handlers:
            handlers.append(handler)


def unregister():
    global _active
    for handlers, handler in _HANDLERS:
        if handler in handlers:
            handlers.remove(handler)
    if _active is not None:
        _active.finish()
        _active = None
