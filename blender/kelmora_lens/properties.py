"""The lens's settings on each camera (camera.data.kelmora), with the
defaults of the kelmora module; every one can be keyframed."""

import bpy
import kelmora

_defaults = kelmora.Lens()


class KelmoraLensSettings(bpy.types.PropertyGroup):
    enabled: bpy.props.BoolProperty(
        name="Render through the lens", default=False,
        description="Render this camera's images through the kelmora lens")
    amount: bpy.props.FloatProperty(
        name="Amount", default=_defaults.amount, soft_min=0.0, soft_max=1.0,
        description="Bending: 0 none, 1 full; not clamped")
    scale_x: bpy.props.FloatProperty(
        name="Scale X", default=_defaults.scale_x, soft_min=0.0, soft_max=2.0,
        description="Multiplier on the bent ray's x")
    scale_y: bpy.props.FloatProperty(
        name="Scale Y", default=_defaults.scale_y, soft_min=0.0, soft_max=2.0,
        description="Multiplier on the bent ray's y")
    scale_z: bpy.props.FloatProperty(
        name="Scale Z", default=_defaults.scale_z, soft_min=0.0, soft_max=2.0,
        description="Multiplier on the bent ray's depth")
    clip: bpy.props.BoolProperty(
        name="Clip", default=_defaults.clip == 1,
        description="Black out what lies outside the lens's edge")
    fit: bpy.props.EnumProperty(
        name="Fit", default=_defaults.fit.upper(),
        items=[("ELLIPSE", "Ellipse", "The ellipse inscribed in the frame"),
               ("CIRCLE", "Circle", "The circle inscribed in the frame")],
        description="The image's edge for the lens")
    overscan_auto: bpy.props.BoolProperty(
        name="Auto Overscan", default=True,
        description="Render the smallest plate that holds everything the lens shows (at most 4x)")
    overscan: bpy.props.FloatProperty(
        name="Overscan", default=1.0, min=1.0, max=4.0,
        description="The plate's field, in frames across and down")
    density_auto: bpy.props.BoolProperty(
        name="Auto Density", default=True,
        description="Plate pixels per frame pixel: the lens's magnification at the centre")
    density: bpy.props.FloatProperty(
        name="Density", default=1.0, min=1.0, max=4.0,
        description="Plate pixels per frame pixel at the plate's field")


def register():
    bpy.utils.register_class(KelmoraLensSettings)
    bpy.types.Camera.kelmora = bpy.props.PointerProperty(type=KelmoraLensSettings)


def unregister():
    del bpy.types.Camera.kelmora
    bpy.utils.unregister_class(KelmoraLensSettings)
