"""kelmora lens for Blender: a camera with the lens enabled renders through
it. The add-on renders the pinhole plate of the camera (larger, as kelmora
recommends), then applies the lens with the kelmora module, exactly as
kelmora-render --warp would, and writes the lens image where the scene's
output goes."""

bl_info = {
    "name": "kelmora lens",
    "author": "kelmora maintainers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "Properties > Camera > Lens (kelmora)",
    "description": "Render through the kelmora lens: a fisheye with a magnified centre",
    "category": "Render",
}

from . import overlay, panel, properties, through_lens  # noqa: E402

_parts = (properties, panel, through_lens, overlay)


def register():
    for part in _parts:
        part.register()


def unregister():
    for part in reversed(_parts):
        part.unregister()
