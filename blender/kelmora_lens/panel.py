"""The Lens panel in the camera's properties."""

import bpy

from . import camera_match


class DATA_PT_kelmora_lens(bpy.types.Panel):
    bl_label = "Lens (kelmora)"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "data"
    bl_options = {"DEFAULT_CLOSED"}

    @classmethod
    def poll(cls, context):
        return context.camera is not None

    def draw_header(self, context):
        self.layout.prop(context.camera.kelmora, "enabled", text="")

    def draw(self, context):
        settings = context.camera.kelmora
        layout = self.layout
        layout.use_property_split = True
        layout.active = settings.enabled
        column = layout.column()
        for name in ("amount", "scale_x", "scale_y", "scale_z", "clip", "fit"):
            column.prop(settings, name)
        plate = layout.column(heading="Plate")
        for auto, factor, heading in (("overscan_auto", "overscan", "Overscan"),
                                      ("density_auto", "density", "Density")):
            row = plate.row(heading=heading)
            row.prop(settings, auto, text="Auto")
            value = row.row()
            value.active = not getattr(settings, auto)
            value.prop(settings, factor, text="")
        if settings.enabled and context.scene.camera is not None:
            layout.label(text=camera_match.plate_summary(context.scene, context.scene.camera))


def register():
    bpy.utils.register_class(DATA_PT_kelmora_lens)


def unregister():
    bpy.utils.unregister_class(DATA_PT_kelmora_lens)
