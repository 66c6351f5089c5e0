#include "run/summary.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace krender {

namespace {

double percent(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

std::string what_was_rendered(const RenderPlan& plan) {
    const std::string frame = std::to_string(plan.width) + "x" + std::to_string(plan.height);
    const Region& r = plan.region;
    if (plan.panels.size() > 1) {
        return std::to_string(plan.panels.size()) + " panels of " + frame;
    }
    if (r.width() != plan.width || r.height() != plan.height) {
        return "region " + std::to_string(r.x0) + "," + std::to_string(r.y0) + "," +
               std::to_string(r.x1) + "," + std::to_string(r.y1) + " of " + frame;
    }
    return frame;
}

const char* lens_name(const RenderPlan& plan) {
    const auto lens_panels =
        std::count_if(plan.panels.begin(), plan.panels.end(),
                      [](const PanelPlan& panel) { return panel.through_lens; });
    if (lens_panels == 0) {
        return "no lens";
    }
    return static_cast<std::size_t>(lens_panels) == plan.panels.size() ? "the lens"
                                                                       : "pinhole and lens";
}

template <typename... Values> std::string formatted(const char* format, Values... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.pop_back();
    return text;
}

} // namespace

std::string render_summary(const RenderPlan& plan, const RenderStats& stats) {
    const double seconds = stats.seconds > 0.0 ? stats.seconds : 1e-9;
    const double mrays_per_second = static_cast<double>(stats.tally.rays_cast) / seconds / 1e6;
    return formatted("kelmora-render: %s, %d spp, %d threads, %.2f s, %.2f Mrays/s, "
                     "%.1f%% of eye rays blacked out (%s) -> %s",
                     what_was_rendered(plan).c_str(), plan.samples_per_pixel, plan.threads,
                     stats.seconds, mrays_per_second,
                     percent(stats.tally.blacked_out, stats.tally.eye_samples), lens_name(plan),
                     plan.out.c_str());
}

std::string merge_summary(const MergePlan& plan, const MergedFrame& merged) {
    const std::size_t pieces = plan.pieces.size();
    return formatted("kelmora-render: merged %zu region image%s into the %dx%d frame -> %s", pieces,
                     pieces == 1 ? "" : "s", merged.width, merged.height, plan.out.c_str());
}

} // namespace krender
