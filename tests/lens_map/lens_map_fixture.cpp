/*
 * Implements the shared lens_map test helpers. It loads the plug-in shader once, builds a case's
 * camera settings and the render flags matching its lens parameters, and measures PSNR over the
 * pixels that a map holds and the render fully covers.
 */
#include "lens_map_fixture.h"

#include "plugin/lens_plugin.h"

#include <cmath>
#include <limits>

kelmora_shader_fn kelmora_shader() {
    // This is a function-local static, so the plug-in is loaded on the first call only and every
    // later call returns the same shader.
    static const kelmora_shader_fn shader =
        krender::load_lens_plugin(KELMORA_PLUGIN_FILE, "kelmora").shader;
    return shader;
}

krender::CameraSettings LensCase::camera() const {
    krender::CameraSettings settings;
    settings.fit = fit;
    return settings;
}

namespace {

std::string number(float value) {
    char text[32];
    // %.9g prints enough significant digits for any float to read back as the same value, so the
    // render gets exactly these parameters.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

} // namespace

std::vector<std::string> LensCase::render_flags() const {
    return {"--amount",     number(params.amount),
            "--scale-x",    number(params.scale_x),
            "--scale-y",    number(params.scale_y),
            "--scale-z",    number(params.scale_z),
            "--clip-value", std::to_string(params.clip_outside),
            "--fit",        fit == krender::ImageFit::circle ? "circle" : "ellipse"};
}

double psnr_where_held(const Pixels& warped, const Pixels& render, const krender::StMap& map) {
    double squared = 0.0;
    std::size_t count = 0;
    for (int y = 0; y < map.height; ++y) {
        for (int x = 0; x < map.width; ++x) {
            // A pixel counts only where the map holds a point and the render's alpha is a full 1.
            if (!map.holds(x, y) || render.at(x, y)[3] < 1.0f) {
                continue;
            }
            for (int channel = 0; channel < 3; ++channel) {
                const double difference = static_cast<double>(warped.at(x, y)[channel]) -
                                          static_cast<double>(render.at(x, y)[channel]);
                squared += difference * difference;
                ++count;
            }
        }
    }
    // When no pixel qualifies, NaN is returned instead of dividing by zero.
    if (count == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double mean = squared / static_cast<double>(count);
    // Identical colours give infinity. Otherwise, with peak 1, a mean squared error of 0.0001
    // gives -10 * log10(0.0001) = 40 dB.
    return mean == 0.0 ? std::numeric_limits<double>::infinity() : -10.0 * std::log10(mean);
}
