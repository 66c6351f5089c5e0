/*
 * Turns a --warp image into the preview's frames. read_warp_view reads the plate and keeps the
 * sizes the user gave. warp_view_job picks the frame's size and camera and the settings it
 * records. warp_view_image warps the plate through the lens's forward map, or through an identity
 * map when the panel leaves the lens out, and returns linear RGBA.
 */
#include "preview/warp_view.h"

#include "image/srgb.h"
#include "job/recorded_settings.h"
#include "lens_map/area_sampler.h"
#include "lens_map/forward_map.h"
#include "settings/parameters.h"

#include <algorithm>
#include <cmath>

namespace krender::preview {

namespace {

// Every pixel's own position, held: the view without the lens.
StMap plain_map(int width, int height) {
    StMap map(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel centres, hence the 0.5, so that the identity map samples each plate pixel
            // where the view without the lens shows it.
            const StPoint own = st_of_raster(x + 0.5, y + 0.5, width, height);
            float* pixel = map.at(x, y);
            pixel[0] = static_cast<float>(own.s);
            pixel[1] = static_cast<float>(own.t);
            pixel[3] = 1.0f;
        }
    }
    return map;
}

// Rounds to the nearest pixel and never gives less than 1, so a very thin image keeps both sides.
int scaled_side(int side, double scale) {
    return std::max(1, static_cast<int>(std::lround(side * scale)));
}

} // namespace

WarpView read_warp_view(const Settings& settings, int32_t plugin_version) {
    // Either --focal or --aperture counts as optics given, and read_rgba_plate decides the plate's
    // camera from that.
    const bool optics_given =
        settings.was_given(ParamId::focal) || settings.was_given(ParamId::aperture);
    const OpticsAsked asked{settings.camera, optics_given, settings.focal_35mm};
    WarpView view{read_rgba_plate(settings.warp, asked), settings.warp, 0, 0, plugin_version};
    // 0 marks a side not given; warp_view_job then sizes the frame from the image itself.
    view.width = settings.was_given(ParamId::width) ? settings.width : 0;
    view.height = settings.was_given(ParamId::height) ? settings.height : 0;
    return view;
}

FrameJob warp_view_job(const WarpView& view, const Settings& given, const FrameInputs& inputs) {
    Settings settings = given;
    const int image_width = view.plate.width, image_height = view.plate.height;
    // One given side is enough: lens_image_size decides both sides from it and the image.
    if (view.width != 0 || view.height != 0) {
        const PlateSize size =
            lens_image_size(view.width, view.height, image_width, image_height, view.image);
        settings.width = size.width;
        settings.height = size.height;
    } else {
        const int longest = std::max(image_width, image_height);
        // Example: a 4000 x 3000 image gives scale 1280 / 4000 = 0.32 and a 1280 x 960 frame. The
        // scale is capped at 1, so smaller images keep their size.
        const double scale = std::min(1.0, static_cast<double>(longest_warp_view_side) / longest);
        settings.width = scaled_side(image_width, scale);
        settings.height = scaled_side(image_height, scale);
    }
    settings.camera = view.plate.camera;
    // One sample a pixel, because the warp takes each pixel's footprint.
    settings.samples_per_pixel = 1;
    FrameJob job = render_job(settings, 1, false, inputs);
    const LensMapFacts facts{
        ParamId::warp,       view.image, view.plate.camera, settings.width, settings.height,
        view.plugin_version, 0};
    // The recorded settings are the lens map's, with the size the frame was given.
    job.header = lens_map_settings_of(settings, facts);
    return job;
}

Image warp_view_image(const WarpView& view, kelmora_shader_fn shader, const Panel& panel, int width,
                      int height, int threads) {
    const StMap map = panel.through_lens ? forward_map(LensCall{shader, panel.lens},
                                                       view.plate.camera, width, height, threads)
                                         : plain_map(width, height);
    const PlateImage plate{view.plate.width, view.plate.height, 4, view.plate.rgba.data()};
    std::vector<float> pixels = warp_by_area(plate, map, threads);
    // Warped in the image's own values, as --warp warps it; the preview's
    // images hold linear light.
    if (!view.plate.linear) {
        // Decodes pixels.size() / 4 pixels of four channels, of which three are colour, so alpha
        // stays as it is.
        srgb_decode_pixels(pixels.data(), pixels.size() / 4, 4, 3);
    }
    Image image(Region{0, 0, width, height});
    // The warped pixels are read in rows, four floats each, matching width x height.
    const float* pixel = pixels.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, pixel += 4) {
            image.at(x, y) = mi_color{pixel[0], pixel[1], pixel[2], pixel[3]};
        }
    }
    return image;
}

} // namespace krender::preview
