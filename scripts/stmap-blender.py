# Applies a kelmora STMap to a plate in Blender's compositor, headless:
#
#   blender -b --factory-startup --python scripts/stmap-blender.py -- \
#       PLATE MAP OUT [PLATE MAP OUT ...]
#
# builds the node tree docs/stmap.md describes (the map a Non-Color image,
# Separate Color into R and G, Combine XYZ with Z = 1, Map UV, the map's A
# as alpha) and renders it to OUT (a 32-bit float .exr, or a .png) with the
# Standard view transform, so that the values are the plate's own. Each
# triple is one render in the same Blender session.
import os
import sys

import bpy


def load(path, non_color):
    image = bpy.data.images.load(path, check_existing=False)
    if non_color:
        image.colorspace_settings.name = "Non-Color"
    return image


def build_tree(scene, plate, stmap):
    scene.use_nodes = True
    tree = scene.node_tree
    tree.nodes.clear()
    nodes, links = tree.nodes, tree.links
    plate_node = nodes.new("CompositorNodeImage")
    plate_node.image = plate
    map_node = nodes.new("CompositorNodeImage")
    map_node.image = stmap
    separate = nodes.new("CompositorNodeSeparateColor")
    combine = nodes.new("CompositorNodeCombineXYZ")
    # Map UV reads the vector's Z as alpha: 0 would black out every pixel.
    combine.inputs["Z"].default_value = 1.0
    map_uv = nodes.new("CompositorNodeMapUV")
    set_alpha = nodes.new("CompositorNodeSetAlpha")
    set_alpha.mode = "APPLY"
    composite = nodes.new("CompositorNodeComposite")
    links.new(map_node.outputs["Image"], separate.inputs["Image"])
    links.new(separate.outputs["Red"], combine.inputs["X"])
    links.new(separate.outputs["Green"], combine.inputs["Y"])
    links.new(plate_node.outputs["Image"], map_uv.inputs["Image"])
    links.new(combine.outputs["Vector"], map_uv.inputs["UV"])
    links.new(map_uv.outputs["Image"], set_alpha.inputs["Image"])
    links.new(map_node.outputs["Alpha"], set_alpha.inputs["Alpha"])
    links.new(set_alpha.outputs["Image"], composite.inputs["Image"])


def render(plate_path, map_path, out_path):
    scene = bpy.context.scene
    stmap = load(map_path, non_color=True)
    plate = load(plate_path, non_color=False)
    build_tree(scene, plate, stmap)
    # The output is the map's size: the lens frame.
    scene.render.resolution_x, scene.render.resolution_y = stmap.size[0], stmap.size[1]
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = True
    scene.view_settings.view_transform = "Standard"
    scene.view_settings.look = "None"
    settings = scene.render.image_settings
    if out_path.lower().endswith(".exr"):
        settings.file_format = "OPEN_EXR"
        settings.color_depth = "32"
    else:
        settings.file_format = "PNG"
        settings.color_depth = "16"
    settings.color_mode = "RGBA"
    # Nothing to trace: the compositor alone makes the image.
    scene.render.engine = "CYCLES"
    scene.cycles.samples = 1
    scene.cycles.device = "CPU"
    for layer in scene.view_layers:
        layer.use = True
    scene.render.filepath = out_path
    bpy.ops.render.render(write_still=True)


def main():
    args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if not args or len(args) % 3 != 0:
        sys.exit("usage: blender -b --factory-startup --python stmap-blender.py -- "
                 "PLATE MAP OUT [PLATE MAP OUT ...]")
    for first in range(0, len(args), 3):
        render(*(os.path.abspath(path) for path in args[first:first + 3]))


main()
