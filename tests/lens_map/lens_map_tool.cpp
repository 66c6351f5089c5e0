// A small driver of the lens_map stage for end-to-end checks and the bench,
// kept out of kelmora-render's command line:
//   kelmora-lens-map forward|inverse|warp name=value...
// with out, image (warp), width, height, amount, scale_x, scale_y, scale_z,
// clip (0 or 1), fit (ellipse or circle), aperture, focal, focal_35mm and
// threads. Prints one line of figures; a failure prints one line and exits 1.
#include "lens_map/forward_map.h"
#include "lens_map/inverse_map.h"
#include "lens_map/plate_warp.h"
#include "plugin/lens_plugin.h"

#include <cstdio>
#include <exception>
#include <map>
#include <string>

namespace {

using Values = std::map<std::string, std::string>;

// Parsing starts at argv[2] because argv[1] is the mode. Each word splits at its first '=', so a
// value may itself contain '='. A repeated name keeps its last value. A word without '=' throws,
// which main reports as one line and exit 1.
Values values_of(int argc, char** argv) {
    Values values;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        const auto equals = word.find('=');
        if (equals == std::string::npos) {
            throw std::runtime_error("expected name=value: " + word);
        }
        values[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return values;
}

// A missing name gives the fallback. A present value goes through std::stod, which throws on text
// that does not start with a number, so a bad value fails the run rather than quietly using the
// fallback.
double number(const Values& values, const char* name, double fallback) {
    const auto found = values.find(name);
    return found == values.end() ? fallback : std::stod(found->second);
}

// A missing name gives an empty string rather than an error.
std::string text(const Values& values, const char* name) {
    const auto found = values.find(name);
    return found == values.end() ? "" : found->second;
}

// This loads the plug-in on every call. Unnamed parameters default to amount 0.75, scales 1 and
// clip 1. clip goes through a double before the cast to int32_t, so clip=0.9 truncates to 0.
krender::LensCall lens_of(const Values& values) {
    krender::LensCall lens;
    lens.shader = krender::load_lens_plugin(KELMORA_PLUGIN_FILE, "kelmora").shader;
    lens.params = {static_cast<float>(number(values, "amount", 0.75)),
                   static_cast<float>(number(values, "scale_x", 1.0)),
                   static_cast<float>(number(values, "scale_y", 1.0)),
                   static_cast<float>(number(values, "scale_z", 1.0)),
                   static_cast<int32_t>(number(values, "clip", 1.0))};
    return lens;
}

// Starting from CameraSettings' defaults means an absent aperture or focal keeps the default
// value. Any fit other than circle, including none at all, gives ellipse.
krender::CameraSettings camera_of(const Values& values) {
    krender::CameraSettings camera;
    camera.aperture = static_cast<float>(number(values, "aperture", camera.aperture));
    camera.focal = static_cast<float>(number(values, "focal", camera.focal));
    camera.fit =
        text(values, "fit") == "circle" ? krender::ImageFit::circle : krender::ImageFit::ellipse;
    return camera;
}

// The map modes default to 640x480. Threads 0 is passed on as given.
krender::MapRequest map_request(const Values& values) {
    krender::MapRequest request;
    request.lens = lens_of(values);
    request.camera = camera_of(values);
    request.width = static_cast<int>(number(values, "width", 640));
    request.height = static_cast<int>(number(values, "height", 480));
    request.path = text(values, "out");
    request.threads = static_cast<int>(number(values, "threads", 0));
    return request;
}

// The leading space appends these figures to the line that run has already begun for the mode.
void print_figures(const krender::MapFigures& figures) {
    std::printf(" held %zu blank %zu plate_scale %.6f x %.6f", figures.held, figures.blank,
                figures.reach.scale_x, figures.reach.scale_y);
}

// Each mode builds one stdout line, and the newline is written only after the mode returns. If it
// throws midway, main writes the error to stderr instead.
int run(const std::string& mode, const Values& values) {
    if (mode == "forward") {
        const krender::MapSummary summary = krender::write_forward_map(map_request(values));
        std::printf("forward %dx%d", summary.width, summary.height);
        print_figures(summary.figures);
    } else if (mode == "inverse") {
        const krender::InverseMapSummary summary = krender::write_inverse_map(map_request(values));
        std::printf("inverse %dx%d", summary.width, summary.height);
        print_figures(summary.figures);
        std::printf(" round_trip_px max %.6f mean %.6f measured %zu lost %zu",
                    summary.round_trip.max_error, summary.round_trip.mean_error,
                    summary.round_trip.measured, summary.round_trip.lost);
    } else if (mode == "warp") {
        krender::WarpRequest request;
        request.lens = lens_of(values);
        request.camera = camera_of(values);
        // This records whether either optic was named at all, so an explicit value that equals the
        // default still counts as given.
        request.camera_optics_given = values.count("aperture") + values.count("focal") > 0;
        request.focal_35mm = number(values, "focal_35mm", 0.0);
        request.image = text(values, "image");
        request.out = text(values, "out");
        // Warp's size defaults to 0, not the map modes' 640x480, when width or height is absent.
        request.width = static_cast<int>(number(values, "width", 0));
        request.height = static_cast<int>(number(values, "height", 0));
        request.threads = static_cast<int>(number(values, "threads", 0));
        const krender::WarpSummary summary = krender::warp_plate(request);
        std::printf("warp %dx%d from %dx%d, %s: focal %g aperture %g", summary.width,
                    summary.height, summary.image_width, summary.image_height,
                    summary.optics_source.c_str(), static_cast<double>(summary.focal),
                    static_cast<double>(summary.aperture));
        print_figures(summary.figures);
    } else {
        throw std::runtime_error("unknown mode: " + mode + " (forward, inverse or warp)");
    }
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Any std::exception, whether from parsing, std::stod or the lens_map stage, ends as one line
    // on stderr with exit status 1.
    try {
        if (argc < 2) {
            throw std::runtime_error("usage: kelmora-lens-map forward|inverse|warp name=value...");
        }
        return run(argv[1], values_of(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelmora-lens-map: %s\n", error.what());
        return 1;
    }
}
