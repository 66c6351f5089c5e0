// A camera tilted off every axis, with optics of its own, for the camera's
// and the renderer's tests.
#ifndef KELMORA_TESTS_CAMERA_TILTED_CAMERA_H
#define KELMORA_TESTS_CAMERA_TILTED_CAMERA_H

#include "settings/camera_settings.h"

inline krender::CameraSettings tilted_camera() {
    krender::CameraSettings settings;
    settings.eye = {1.0f, 2.0f, 3.0f};
    settings.look_at = {-2.0f, 0.5f, -4.0f};
    settings.up = {0.1f, 1.0f, 0.2f};
    settings.focal = 1.5f;
    settings.aperture = 2.4f;
    return settings;
}

#endif
