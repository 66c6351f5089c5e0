"""From a Blender camera and scene to kelmora's terms: the frame's optics
(kelmora's aperture is the image plane's width at the focal distance), the
lens, and the plate to render: its size, the sensor that gives it its field,
and the samples that keep a lens frame's cost near a plain frame's."""

import functools
import math

import kelmora


# The largest plate, in frames across, that auto factors lead to.
LARGEST_PLATE = 4.0


class Unsupported(Exception):
    """A camera or scene the lens cannot render through, in one line."""


def frame_size(scene):
    render = scene.render
    percentage = render.resolution_percentage / 100.0
    return (max(1, int(render.resolution_x * percentage)),
            max(1, int(render.resolution_y * percentage)))


def frame_optics(camera_data, width, height):
    """(aperture, focal) in mm: the frame's horizontal image-plane width at
    the focal length, as Blender's sensor fit decides it."""
    fit = camera_data.sensor_fit
    if fit == "VERTICAL":
        return camera_data.sensor_height * width / height, camera_data.lens
    if fit == "AUTO" and height > width:
        return camera_data.sensor_width * width / height, camera_data.lens
    return camera_data.sensor_width, camera_data.lens


def check_camera(scene, camera_object):
    if camera_object is None or camera_object.type != "CAMERA":
        raise Unsupported("the scene has no camera")
    data = camera_object.data
    if data.type != "PERSP":
        raise Unsupported(f"camera {camera_object.name} is {data.type.lower()}; the lens takes "
                          "a perspective camera")
    if data.shift_x != 0 or data.shift_y != 0:
        raise Unsupported(f"camera {camera_object.name} is shifted; the lens is centred on the "
                          "view axis")
    if scene.render.pixel_aspect_x != scene.render.pixel_aspect_y:
        raise Unsupported("the lens takes square pixels (pixel aspect 1)")


def lens_settings(settings):
    """The kelmora.Lens keywords of a camera's settings as they are now."""
    return {"amount": settings.amount, "scale_x": settings.scale_x,
            "scale_y": settings.scale_y, "scale_z": settings.scale_z,
            "clip": settings.clip, "fit": settings.fit.lower()}


@functools.lru_cache(maxsize=64)
def lens_of(frozen_settings):
    return kelmora.Lens(**dict(frozen_settings))


def lens_for(settings):
    return lens_of(tuple(sorted(lens_settings(settings).items())))


def factors(settings):
    return ("auto" if settings.overscan_auto else settings.overscan,
            "auto" if settings.density_auto else settings.density)


@functools.lru_cache(maxsize=64)
def plate_of(frozen_settings, width, height, aperture, focal, overscan, density):
    """kelmora's plate for the frame through the lens of these settings: a
    dict of overscan, plate_density, width, height, aperture, focal,
    covered."""
    return lens_of(frozen_settings).plate(width, height, aperture=aperture, focal=focal,
                                          overscan=overscan, plate_density=density)


def plate_for(settings, width, height, aperture, focal):
    """The plate of a camera's settings as they are now."""
    return plate_of(tuple(sorted(lens_settings(settings).items())), width, height, aperture,
                    focal, *factors(settings))


def plate_samples(samples, plate):
    """Samples per plate pixel so that the plate costs about what the frame
    would: the plate has (D F)^2 times its pixels."""
    pixels_per_frame_pixel = (plate["plate_density"] * plate["overscan"]) ** 2
    return max(1, int(math.ceil(samples / pixels_per_frame_pixel)))


def plate_summary(scene, camera_object):
    try:
        check_camera(scene, camera_object)
        width, height = frame_size(scene)
        aperture, focal = frame_optics(camera_object.data, width, height)
        plate = plate_for(camera_object.data.kelmora, width, height, aperture, focal)
    except (Unsupported, ValueError, OSError) as refused:
        return f"Cannot render through the lens: {refused}"
    return (f"Plate {plate['width']}x{plate['height']} (overscan {plate['overscan']:.3g}, "
            f"density {plate['plate_density']:.3g})")
