/*
 * Builds the one-line reports kelmora-render prints after a render, a merge, a forward or inverse
 * STMap, or a plate warp, each from the plan and the figures the run gathered. The public
 * functions put their text together through formatted(), a printf-style helper that measures
 * before it writes, and through percent(), so an empty total prints 0.0% instead of dividing by
 * zero. empty_image_warning() alone may return empty text, and it looks in the lens settings for a
 * reason only when the plan has one panel that goes through the lens.
 */
#include "run/summary.h"

#include "settings/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace krender {

namespace {

// A zero whole gives 0.0 rather than a division by zero; for example, 157 of 200 gives 78.5.
double percent(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// A plan with several panels is named by its panel count alone, even when it covers only a region;
// "region 10,20,100,80 of 640x480" appears only for a single-panel plan that is not the whole
// frame.
std::string what_was_rendered(const RenderPlan& plan) {
    const std::string frame = std::to_string(plan.width) + "x" + std::to_string(plan.height);
    const Region& r = plan.region;
    if (plan.panels.size() > 1) {
        return std::to_string(plan.panels.size()) + " panels of " + frame;
    }
    if (!plan.whole_frame) {
        return "region " + std::to_string(r.x0) + "," + std::to_string(r.y0) + "," +
               std::to_string(r.x1) + "," + std::to_string(r.y1) + " of " + frame;
    }
    return frame;
}

const char* lens_name(const RenderPlan& plan) {
    return plan.needs_plugin() ? "by the lens" : "(no lens)";
}

// Why every eye ray came back empty, when the lens settings say.
std::string why_all_empty(const PanelPlan& panel) {
    const kelmora_params& lens = panel.lens;
    Settings settings;
    settings.lens = lens;
    // Walks every parameter id from amount to scale_z in enum order, reading each one on a
    // Settings that holds only this panel's lens, so the first non-finite value in that order is
    // the one reported.
    for (auto id = static_cast<int>(ParamId::amount); id <= static_cast<int>(ParamId::scale_z);
         ++id) {
        const Parameter& row = parameter(static_cast<ParamId>(id));
        if (!std::isfinite(real_value(row, settings))) {
            return std::string(row.flag) + " is not a finite number";
        }
    }
    // This is reached only once every value is finite; the text suggests the flag of the clip
    // parameter's last word.
    if (lens.amount == 0.0f && lens.clip_outside == 1) {
        return std::string(parameter(ParamId::amount).name) +
               " 0 with clipping blacks out every ray (the bend factor is 1 everywhere); use " +
               parameter(ParamId::clip).words.back().flag + " for the plain view";
    }
    // Empty text makes empty_image_warning() fall back to its generic transparent-black note.
    return "";
}

template <typename... Values> std::string formatted(const char* format, Values... values) {
    // A null buffer only measures, and the length excludes the terminator. The string gets one
    // extra byte for snprintf to write it, and pop_back then drops it: "640x480" measures 7 and is
    // written into 8.
    const int length = std::snprintf(nullptr, 0, format, values...);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.pop_back();
    return text;
}

std::string size_text(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Where traced rays meet the plate beyond the frame: the plate it takes.
std::string reach_text(const MapSummary& summary) {
    const PlateReach& reach = summary.figures.reach;
    // Written as a negation so that a NaN scale also gives no text; a scale of exactly 1 means no
    // ray reached beyond the frame.
    if (!(reach.scale() > 1.0)) {
        return "";
    }
    const PlateSize plate = covering_plate(reach, summary.width, summary.height);
    return formatted("; bent rays meet the plate beyond the frame: a plate %.3f x %.3f the "
                     "frame's size (%s, centred) covers every traced pixel",
                     reach.scale_x, reach.scale_y, size_text(plate.width, plate.height).c_str());
}

} // namespace

std::string forward_map_summary(const MapSummary& summary, const std::string& path) {
    const MapFigures& figures = summary.figures;
    return formatted("kelmora-render: STMap %s, %.1f%% of pixels traced%s -> %s",
                     size_text(summary.width, summary.height).c_str(),
                     percent(figures.held, figures.held + figures.blank),
                     reach_text(summary).c_str(), path.c_str());
}

std::string inverse_map_summary(const InverseMapSummary& summary, const std::string& path) {
    const MapFigures& figures = summary.figures;
    const RoundTrip& trip = summary.round_trip;
    return formatted("kelmora-render: inverse STMap %s, %.1f%% of plate pixels seen through the "
                     "lens, round trip within %.2g px (mean %.2g) -> %s",
                     size_text(summary.width, summary.height).c_str(),
                     percent(figures.held, figures.held + figures.blank), trip.max_error,
                     trip.mean_error, path.c_str());
}

std::string warp_summary(const WarpSummary& summary, const std::string& image,
                         const std::string& path) {
    // Repackages the warp's output size and figures as a MapSummary so that reach_text() reports
    // plate reach the same way it does for a forward map.
    const MapSummary map{summary.width, summary.height, summary.figures};
    return formatted(
        "kelmora-render: warped %s (%s; %s: focal %g, aperture %g) through the "
        "lens at %s, %.1f%% of pixels traced%s%s -> %s",
        image.c_str(), size_text(summary.image_width, summary.image_height).c_str(),
        summary.optics_source.c_str(), static_cast<double>(summary.focal),
        static_cast<double>(summary.aperture), size_text(summary.width, summary.height).c_str(),
        percent(summary.figures.held, summary.figures.held + summary.figures.blank),
        reach_text(map).c_str(), summary.map_reused ? "; the map reused" : "", path.c_str());
}

std::string render_summary(const RenderPlan& plan, const RenderStats& stats) {
    // Only the rate uses the 1e-9 floor, which keeps Mrays/s finite when the measured time is zero
    // or negative; the seconds figure is printed as measured.
    const double seconds = stats.seconds > 0.0 ? stats.seconds : 1e-9;
    const double mrays_per_second = static_cast<double>(stats.tally.rays_cast) / seconds / 1e6;
    const RayTally& tally = stats.tally;
    return formatted("kelmora-render: %s, %d spp, %d thread%s, %.2f s, %.2f Mrays/s, "
                     "%.1f%% of eye rays blacked out %s, %.1f%% untraceable -> %s",
                     what_was_rendered(plan).c_str(), plan.samples_per_pixel, plan.threads,
                     plan.threads == 1 ? "" : "s", stats.seconds, mrays_per_second,
                     percent(tally.blacked_out, tally.eye_samples), lens_name(plan),
                     percent(tally.untraceable, tally.eye_samples), plan.target.path.c_str());
}

std::string empty_image_warning(const RenderPlan& plan, const RayTally& tally) {
    const std::uint64_t empty = tally.blacked_out + tally.untraceable;
    // Warns only when there were eye samples and each one was either blacked out or untraceable;
    // with zero samples there is no warning.
    if (tally.eye_samples == 0 || empty != tally.eye_samples) {
        return "";
    }
    const std::string prefix = "kelmora-render: warning: every eye ray came back empty";
    // Plans with several panels, or a lone panel that does not go through the lens, get only the
    // generic note.
    const bool lone_lens_panel = plan.panels.size() == 1 && plan.panels.front().through_lens;
    const std::string why = lone_lens_panel ? why_all_empty(plan.panels.front()) : "";
    if (!why.empty()) {
        return prefix + ": " + why;
    }
    return prefix + " (the image is transparent black)";
}

std::string merge_summary(const MergePlan& plan, const MergedFrame& merged) {
    const std::size_t pieces = plan.pieces.size();
    // %zu matches the size_t count, and a single piece drops the plural s.
    return formatted("kelmora-render: merged %zu region image%s into the %dx%d frame -> %s", pieces,
                     pieces == 1 ? "" : "s", merged.width, merged.height, plan.target.path.c_str());
}

} // namespace krender
