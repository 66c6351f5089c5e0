/*
 * Composes the one-line summaries printed after each frame, and the warning for a render whose eye
 * rays all came back empty. Each public function combines the figures a source handed back
 * (RenderStats, MapFigures, round-trip errors, warp facts) with the frame's settings into a
 * "kelmora-render: ... -> path" line through formatted(). The helpers in the anonymous namespace
 * supply the shared pieces: percentages that treat an empty whole as 0, the text of what was
 * rendered, the reach beyond the plate, and the reason every eye ray came back empty.
 */
#include "driver/summary.h"

#include "common/text.h"
#include "settings/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace krender {

namespace {

// A zero whole gives 0 rather than dividing by zero; 3 of 12 gives 25.0.
double percent(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

std::string what_was_rendered(const FrameRender& render) {
    const std::string frame = size_text(render.width, render.height);
    const Region& r = render.region;
    // The panel count is checked first, so a multi-panel render is named by its panels alone, even
    // with a region set.
    if (render.panels.size() > 1) {
        return std::to_string(render.panels.size()) + " panels of " + frame;
    }
    if (!render.whole_frame()) {
        // The corners print as x0,y0,x1,y1, as stored in the Region.
        return "region " + std::to_string(r.x0) + "," + std::to_string(r.y0) + "," +
               std::to_string(r.x1) + "," + std::to_string(r.y1) + " of " + frame;
    }
    return frame;
}

const char* lens_name(const FrameRender& render) {
    return render.needs_plugin() ? "by the lens" : "(no lens)";
}

// Why every eye ray came back empty, when the lens settings say.
std::string why_all_empty(const Panel& panel) {
    const kelmora_params& lens = panel.lens;
    Settings settings;
    settings.lens = lens;
    // Walks the ParamIds from amount to scale_z in enum order, reading each through a Settings
    // that holds only this panel's lens, and names the first non-finite one by its flag.
    for (auto id = static_cast<int>(ParamId::amount); id <= static_cast<int>(ParamId::scale_z);
         ++id) {
        const Parameter& row = parameter(static_cast<ParamId>(id));
        if (!std::isfinite(real_value(row, settings))) {
            return std::string(row.flag) + " is not a finite number";
        }
    }
    // Only an amount of exactly 0 with clip_outside equal to 1 is explained; any other all-empty
    // case returns no reason.
    if (lens.amount == 0.0f && lens.clip_outside == 1) {
        return std::string(parameter(ParamId::amount).name) +
               " 0 with clipping blacks out every ray (the bend factor is 1 everywhere); use " +
               parameter(ParamId::clip).words.back().flag + " for the plain view";
    }
    return "";
}

// Where traced rays meet the frame's plane beyond the plate: the plate it
// would take (`figures` of a map addressing a plate of `field` frames).
std::string reach_text(const MapFigures& figures, const PlateField& field, int width, int height) {
    const PlateReach& reach = figures.reach;
    // Gives no text when the reach scale is at most 1, or NaN.
    if (!(reach.scale() > 1.0)) {
        return "";
    }
    // The reach is scaled by the plate field to give it in frame sizes; a reach of 1.2 by 1.1 on a
    // field of 1 by 1 is a plate 1.2 by 1.1 times the frame.
    const PlateReach frames{reach.scale_x * field.x, reach.scale_y * field.y};
    const PlateSize plate = covering_plate(frames, width, height);
    return formatted("; bent rays meet the plane beyond the plate: a plate %.3f x %.3f the "
                     "frame's size (%s, centred) covers every traced pixel",
                     frames.scale_x, frames.scale_y, size_text(plate.width, plate.height).c_str());
}

double traced_percent(const MapFigures& figures) {
    // The share of held pixels among held plus blank; a map with neither gives 0.
    return percent(figures.held, figures.held + figures.blank);
}

std::string empty_image_warning(const FrameRender& render, const RayTally& tally) {
    const std::uint64_t empty = tally.blacked_out + tally.untraceable;
    // Warns only when there were eye samples and every one was blacked out or untraceable. 100
    // samples with 60 blacked out and 40 untraceable warn; 99 of 100 do not.
    if (tally.eye_samples == 0 || empty != tally.eye_samples) {
        return "";
    }
    const std::string prefix = "kelmora-render: warning: every eye ray came back empty";
    // A reason is sought only for a single panel that goes through the lens; with more panels, or
    // none through the lens, the generic text is used.
    const bool lone_lens_panel = render.panels.size() == 1 && render.panels.front().through_lens;
    const std::string why = lone_lens_panel ? why_all_empty(render.panels.front()) : "";
    if (!why.empty()) {
        return prefix + ": " + why;
    }
    return prefix + " (the image is transparent black)";
}

} // namespace

std::string forward_map_summary(const MapFrame& map, const MapFigures& figures,
                                const std::string& path) {
    // Every ffmpeg axis gets the same name, and reach_text adds its clause only when traced rays
    // reach past the plate.
    const char* kind = map.ffmpeg == FfmpegAxis::none ? "STMap" : "ffmpeg remap map";
    return formatted("kelmora-render: %s %s, %.1f%% of pixels traced (%zu on the edge, partly) "
                     "into a %s%s -> %s",
                     kind, size_text(map.width, map.height).c_str(), traced_percent(figures),
                     figures.partial, plate_text(map.plate).c_str(),
                     reach_text(figures, map.plate.field, map.width, map.height).c_str(),
                     path.c_str());
}

std::string inverse_map_summary(const MapFrame& map, const InverseFacts& facts,
                                const std::string& path) {
    const RoundTrip& trip = facts.round_trip;
    // %.2g keeps both errors to two significant digits, so 0.0123 prints as 0.012.
    return formatted("kelmora-render: inverse STMap over the %s of the %s frame, %.1f%% of plate "
                     "pixels seen through the lens, round trip within %.2g px (mean %.2g) -> %s",
                     plate_text(map.plate).c_str(), size_text(map.width, map.height).c_str(),
                     traced_percent(facts.figures), trip.max_error, trip.mean_error, path.c_str());
}

std::string warp_summary(const WarpFrame& warp, const WarpFacts& facts, const std::string& path) {
    // The unwarp line names no output size and no reach; the warp line below adds both.
    if (warp.unwarp) {
        return formatted("kelmora-render: took %s (%s; %s: focal %g, aperture %g) back to the "
                         "%s, %.1f%% of its pixels seen through the lens%s -> %s",
                         warp.image.c_str(),
                         size_text(facts.image_width, facts.image_height).c_str(),
                         warp.optics_source.c_str(), static_cast<double>(warp.camera.focal),
                         static_cast<double>(warp.camera.aperture),
                         plate_text(warp.geometry).c_str(), traced_percent(facts.figures),
                         facts.map_reused ? "; the map reused" : "", path.c_str());
    }
    return formatted(
        "kelmora-render: warped %s (%s; %s: focal %g, aperture %g), taken as the "
        "%s, through the lens at %s, %.1f%% of pixels traced%s%s -> %s",
        warp.image.c_str(), size_text(facts.image_width, facts.image_height).c_str(),
        warp.optics_source.c_str(), static_cast<double>(warp.camera.focal),
        static_cast<double>(warp.camera.aperture), plate_text(warp.geometry).c_str(),
        size_text(warp.width, warp.height).c_str(), traced_percent(facts.figures),
        reach_text(facts.figures, warp.geometry.field, warp.width, warp.height).c_str(),
        facts.map_reused ? "; the map reused" : "", path.c_str());
}

std::string render_summary(const FrameRender& render, const RenderStats& stats,
                           const std::string& path) {
    // A zero, negative or NaN time is taken as 1e-9 s for the rate alone, so the rate stays finite
    // while the line still prints the measured seconds.
    const double seconds = stats.seconds > 0.0 ? stats.seconds : 1e-9;
    // For example, 2e8 rays in 4 s gives 50.00 Mrays/s.
    const double mrays_per_second = static_cast<double>(stats.tally.rays_cast) / seconds / 1e6;
    const RayTally& tally = stats.tally;
    // The blacked-out and untraceable shares are both taken of eye samples, not of all rays cast.
    return formatted("kelmora-render: %s, %d spp, %d thread%s, %.2f s, %.2f Mrays/s, "
                     "%.1f%% of eye rays blacked out %s, %.1f%% untraceable -> %s",
                     what_was_rendered(render).c_str(), render.samples_per_pixel, render.threads,
                     render.threads == 1 ? "" : "s", stats.seconds, mrays_per_second,
                     percent(tally.blacked_out, tally.eye_samples), lens_name(render),
                     percent(tally.untraceable, tally.eye_samples), path.c_str());
}

std::string render_warning(const FrameRender& render, const RenderStats& stats) {
    return empty_image_warning(render, stats.tally);
}

std::string merge_summary(std::size_t pieces, const MergedFrame& merged, const std::string& path) {
    // One piece prints "region image" and any other count prints "region images".
    return formatted("kelmora-render: merged %zu region image%s into the %dx%d frame -> %s", pieces,
                     pieces == 1 ? "" : "s", merged.width, merged.height, path.c_str());
}

} // namespace krender
