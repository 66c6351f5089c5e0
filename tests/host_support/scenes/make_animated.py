#!/usr/bin/env python3
"""Writes animated.gltf: a still ground square, a square that slides, and
cameras, one of them animated.

Nodes (glTF's order):
  Ground    the square, 0..1 in x and y, where it is
  Slider    the square, moved by its animation from x = 0 at 0 s to x = 2 at 1 s
  Rig       lifts its child by 2 in y
    Still   camera, 60 degrees tall at aspect 1.5, at (0, 1, 5) in Rig: (0, 3, 5)
  Orbit     camera, 45 degrees tall at aspect 1, from (0, 0, 10) at 0 s to
            (10, 0, 0) at 2 s while it turns 90 degrees about y (from looking
            down -z to looking down -x)
  Flat      orthographic camera: no field of view
  Squashed  camera on a node scaled to nothing
"""
import base64
import json
import math
import struct

SQUARE = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
INDICES = [0, 1, 2, 0, 2, 3]
HALF_TURN = math.sqrt(0.5)


def pack(fmt, rows):
    return b"".join(struct.pack(fmt, *row) for row in rows)


def main():
    parts = [
        ("positions", pack("<3f", SQUARE), 5126, "VEC3", len(SQUARE)),
        ("indices", pack("<H", [(i,) for i in INDICES]) + b"\0\0", 5123, "SCALAR", 6),
        ("slider times", pack("<f", [(0.0,), (1.0,)]), 5126, "SCALAR", 2),
        ("slider places", pack("<3f", [(0, 0, 0), (2, 0, 0)]), 5126, "VEC3", 2),
        ("orbit times", pack("<f", [(0.0,), (2.0,)]), 5126, "SCALAR", 2),
        ("orbit places", pack("<3f", [(0, 0, 10), (10, 0, 0)]), 5126, "VEC3", 2),
        ("orbit turns", pack("<4f", [(0, 0, 0, 1), (0, HALF_TURN, 0, HALF_TURN)]), 5126, "VEC4", 2),
    ]
    data = b""
    views, accessors = [], []
    for _, chunk, component, kind, count in parts:
        views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(chunk)})
        accessor = {"bufferView": len(views) - 1, "componentType": component, "count": count,
                    "type": kind}
        if kind == "VEC3" and component == 5126 and count == 4:
            accessor["min"], accessor["max"] = [0, 0, 0], [1, 1, 0]
        if kind == "SCALAR" and component == 5126:
            values = struct.unpack("<%df" % count, chunk)
            accessor["min"], accessor["max"] = [min(values)], [max(values)]
        accessors.append(accessor)
        data += chunk
    doc = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0, 1, 2, 4, 5, 6]}],
        "nodes": [
            {"name": "Ground", "mesh": 0},
            {"name": "Slider", "mesh": 0},
            {"name": "Rig", "translation": [0, 2, 0], "children": [3]},
            {"name": "Still", "camera": 0, "translation": [0, 1, 5]},
            {"name": "Orbit", "camera": 1, "translation": [0, 0, 10]},
            {"name": "Flat", "camera": 2},
            {"name": "Squashed", "camera": 3, "scale": [0, 0, 0]},
        ],
        "cameras": [
            {"type": "perspective",
             "perspective": {"yfov": math.radians(60), "aspectRatio": 1.5, "znear": 0.1}},
            {"type": "perspective",
             "perspective": {"yfov": math.radians(45), "aspectRatio": 1.0, "znear": 0.1}},
            {"type": "orthographic",
             "orthographic": {"xmag": 1, "ymag": 1, "znear": 0.1, "zfar": 100}},
            {"type": "perspective",
             "perspective": {"yfov": math.radians(45), "aspectRatio": 1.0, "znear": 0.1}},
        ],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "animations": [{
            "samplers": [
                {"input": 2, "output": 3, "interpolation": "LINEAR"},
                {"input": 4, "output": 5, "interpolation": "LINEAR"},
                {"input": 4, "output": 6, "interpolation": "LINEAR"},
            ],
            "channels": [
                {"sampler": 0, "target": {"node": 1, "path": "translation"}},
                {"sampler": 1, "target": {"node": 4, "path": "translation"}},
                {"sampler": 2, "target": {"node": 4, "path": "rotation"}},
            ],
        }],
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," +
                            base64.b64encode(data).decode()}],
        "bufferViews": views,
        "accessors": accessors,
    }
    with open("animated.gltf", "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


main()
