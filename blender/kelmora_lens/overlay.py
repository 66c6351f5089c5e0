"""The lens's edge over the viewport's camera frame: the ellipse (or
circle) inscribed in the frame, outside which the lens blacks the image out."""

import math

import bpy
import gpu
from bpy_extras.view3d_utils import location_3d_to_region_2d
from gpu_extras.batch import batch_for_shader

_handle = None
_SEGMENTS = 96


def frame_corners(context):
    """The camera frame's corners in the region's pixels, or None."""
    scene = context.scene
    camera = scene.camera
    region = context.region
    view = context.region_data
    if camera is None or camera.type != "CAMERA" or view is None or \
            view.view_perspective != "CAMERA":
        return None
    corners = [camera.matrix_world @ corner for corner in camera.data.view_frame(scene=scene)]
    points = [location_3d_to_region_2d(region, view, corner) for corner in corners]
    return None if any(point is None for point in points) else points


def edge_points(corners, fit):
    xs = [point.x for point in corners]
    ys = [point.y for point in corners]
    centre_x, centre_y = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
    half_x, half_y = (max(xs) - min(xs)) / 2, (max(ys) - min(ys)) / 2
    if fit == "CIRCLE":
        half_x = half_y = min(half_x, half_y)
    return [(centre_x + half_x * math.cos(2 * math.pi * step / _SEGMENTS),
             centre_y + half_y * math.sin(2 * math.pi * step / _SEGMENTS))
            for step in range(_SEGMENTS)]


def draw_edge():
    context = bpy.context
    camera = context.scene.camera
    if camera is None or camera.type != "CAMERA":
        return
    settings = camera.data.kelmora
    if not settings.enabled or not settings.clip:
        return
    corners = frame_corners(context)
    if corners is None:
        return
    shader = gpu.shader.from_builtin("2D_UNIFORM_COLOR")
    batch = batch_for_shader(shader, "LINE_LOOP", {"pos": edge_points(corners, settings.fit)})
    shader.uniform_float("color", (1.0, 0.6, 0.1, 0.9))
    gpu.state.blend_set("ALPHA")
    batch.draw(shader)
    gpu.state.blend_set("NONE")


def register():
    global _handle
    if not bpy.app.background:
        _handle = bpy.types.SpaceView3D.draw_handler_add(draw_edge, (), "WINDOW", "POST_PIXEL")


def unregister():
    global _handle
    if _handle is not None:
        bpy.types.SpaceView3D.draw_handler_remove(_handle, "WINDOW")
        _handle = None
