"""What the module's tests share: the built kelmora-render and plug-in,
and EXR files read and written through OpenImageIO's Python binding."""

import os
import subprocess

import numpy as np
import OpenImageIO as oiio
import pytest

RENDER = os.environ["KELMORA_RENDER"]
PLUGIN = os.environ["KELMORA_PLUGIN"]


def read_exr(path):
    """The file's pixels as float32 (height, width, channels)."""
    image = oiio.ImageInput.open(str(path))
    assert image, oiio.geterror()
    pixels = image.read_image(oiio.FLOAT)
    image.close()
    return np.asarray(pixels, dtype=np.float32)


def write_exr(path, pixels):
    """float32 (height, width, channels) into a 32-bit float EXR."""
    height, width, channels = pixels.shape
    spec = oiio.ImageSpec(width, height, channels, oiio.FLOAT)
    out = oiio.ImageOutput.create(str(path))
    assert out.open(str(path), spec), out.geterror()
    assert out.write_image(pixels)
    out.close()


def run_render(*args):
    """kelmora-render with the built plug-in; its output on failure."""
    done = subprocess.run([RENDER, "--plugin", PLUGIN, "--quiet", *map(str, args)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done


def same_bits(a, b):
    """Equal bit for bit (NaN included), and of one shape."""
    assert a.shape == b.shape
    return np.array_equal(a.view(np.uint32), b.view(np.uint32))


@pytest.fixture(scope="session")
def kelmora():
    import kelmora as module
    return module
