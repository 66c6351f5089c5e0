/*
 * Runs one kelmora-render invocation: after parsing the command line it either merges region
 * images into one frame or renders. A render plans its panels (one, a pinhole and lens pair, or an
 * amount sweep), loads the scene, picks or frames the camera, renders each panel into a
 * region-sized image under one shared progress meter, writes a single image or a contact sheet of
 * labelled panels, and prints a one-line summary. Any exception from these stages becomes one
 * message on stderr and exit status 1.
 */
#include "app.h"

#include "contact_sheet.h"
#include "framing.h"
#include "image_output.h"
#include "lens_plugin.h"
#include "options.h"
#include "region_merge.h"
#include "renderer.h"
#include "scene.h"
#include "scene/scene_reader.h"
#include "scene/texture_lookup.h"
#include "tracer.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace krender {

namespace {

// One render of the frame: the whole output, or one panel of a sheet.
struct Panel {
    LensCall lens; // no shader: the pinhole
    std::string label;
};

// Running sums over the panels; panels also counts the panels already done, which render_panels
// uses as the next panel's index.
struct Totals {
    RenderStats stats;
    std::size_t panels = 0;
};

// Zero when nothing was counted, so a render with no eye samples prints 0.0% instead of dividing
// by zero.
double percent(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

std::string what_was_rendered(const Options& options, std::size_t panels) {
    std::string frame = std::to_string(options.width) + "x" + std::to_string(options.height);
    const Region& r = options.region;
    if (panels > 1) {
        return std::to_string(panels) + " panels of " + frame;
    }
    if (r.width() != options.width || r.height() != options.height) {
        return "region " + std::to_string(r.x0) + "," + std::to_string(r.y0) + "," +
               std::to_string(r.x1) + "," + std::to_string(r.y1) + " of " + frame;
    }
    return frame;
}

void print_summary(const Options& options, const Totals& totals) {
    const RenderStats& stats = totals.stats;
    // The floor on the time keeps the rate finite for an instant render; for example, 2,000,000
    // rays in 0.5 s print as 4.00 Mrays/s.
    const double seconds = stats.seconds > 0.0 ? stats.seconds : 1e-9;
    const double mrays_per_second = static_cast<double>(stats.tally.rays_cast) / seconds / 1e6;
    const char* lens_name = options.compare   ? "pinhole and lens"
                            : options.no_lens ? "no lens"
                                              : "the lens";
    std::printf("kelmora-render: %s, %d spp, %d threads, %.2f s, %.2f Mrays/s, "
                "%.1f%% of eye rays blacked out (%s) -> %s\n",
                what_was_rendered(options, totals.panels).c_str(), options.samples_per_pixel,
                options.threads, stats.seconds, mrays_per_second,
                percent(stats.tally.blacked_out, stats.tally.eye_samples), lens_name,
                options.out.c_str());
}

std::string number_text(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", static_cast<double>(value));
    return text;
}

float swept_amount(const AmountSweep& sweep, int index) {
    // The last panel gets `to` exactly, whatever the rounding on the way.
    if (index == sweep.count - 1) {
        return sweep.to;
    }
    // Evenly spaced from `from`: with 5 panels from 0 to 1, index 2 has along = 2/4 and gets 0.5.
    // With a count of 1 the only index is count - 1, so this division is never reached.
    const auto from = static_cast<double>(sweep.from);
    const double along = static_cast<double>(index) / static_cast<double>(sweep.count - 1);
    return static_cast<float>(from + (static_cast<double>(sweep.to) - from) * along);
}

// Loads the plug-in (once) unless every panel is a pinhole.
std::vector<Panel> plan_panels(const Options& options) {
    // The pinhole-only case returns before load_lens_plugin, so no plug-in is opened.
    if (options.no_lens) {
        return {Panel{}};
    }
    // The shader is loaded once and the same LensCall is copied into every panel; in a sweep only
    // its amount differs.
    const LensCall lens{load_lens_plugin(options.plugin, options.shader).shader, options.lens};
    if (options.compare) {
        return {Panel{{}, "pinhole"},
                Panel{lens, options.shader + ", amount " + number_text(options.lens.amount)}};
    }
    const AmountSweep& sweep = options.sweep;
    // No sweep: one unlabelled lens panel, which render_panels writes as a plain image and not as
    // a sheet.
    if (sweep.count == 0) {
        return {Panel{lens, ""}};
    }
    std::vector<Panel> panels;
    for (int i = 0; i < sweep.count; ++i) {
        Panel panel{lens, ""};
        panel.lens.params.amount = swept_amount(sweep, i);
        panel.label = "amount " + number_text(panel.lens.params.amount);
        panels.push_back(panel);
    }
    return panels;
}

// With no scene path the built-in scene is used and no limits or textures apply; otherwise the
// file is read through read_scene_in_child under these limits, and its textures are opened
// afterwards.
Scene load_scene(const Options& options) {
    if (options.scene.empty()) {
        return default_scene();
    }
    SceneReaderLimits limits;
    // GiB to bytes goes through double, so fractional sizes work: 1.5 GiB gives 1610612736 bytes.
    limits.memory_bytes =
        static_cast<std::uint64_t>(static_cast<double>(options.scene_memory_gib) * (1u << 30));
    limits.seconds = static_cast<double>(options.scene_seconds);
    Scene scene = read_scene_in_child(options.scene, limits);
    open_textures(scene, options.scene, stderr);
    return scene;
}

CameraSettings choose_view(const Options& options, const Scene& scene) {
    // The camera is kept as given for the built-in scene or when both eye and look-at were given;
    // otherwise the missing ones are placed around the scene's bounds.
    if (options.scene.empty() || (options.eye_given && options.look_at_given)) {
        return options.camera;
    }
    const float aspect = static_cast<float>(options.width) / static_cast<float>(options.height);
    const CameraSettings framed = frame_bounds(options.camera, scene_bounds(scene), aspect,
                                               options.eye_given, options.look_at_given);
    const char* problem = validate_camera(framed);
    // validate_camera reports a problem as non-empty text; the throw reaches run_kelmora_render,
    // which prints it and returns 1.
    if (*problem != '\0') {
        throw std::runtime_error(std::string("cannot frame the scene: ") + problem);
    }
    return framed;
}

// Seconds are measured from the start of the first panel.
void add_panel_stats(Totals& totals, const RenderStats& panel) {
    totals.stats.tally.rays_cast += panel.tally.rays_cast;
    totals.stats.tally.eye_samples += panel.tally.eye_samples;
    totals.stats.tally.blacked_out += panel.tally.blacked_out;
    totals.stats.seconds = panel.seconds;
}

Totals render_panels(const Options& options, const RenderJob& base,
                     const std::vector<Panel>& panels, const OutputTarget& target) {
    const bool sheet = panels.size() > 1;
    const SheetLayout layout =
        sheet_layout(options.width, options.height, static_cast<int>(panels.size()));
    Image output = sheet ? blank_sheet(layout) : Image(Region{});
    // One meter covers all panels, and each panel's part starts after the pixels of the panels
    // before it: with a 10000-pixel region, the third panel starts at 20000 of 30000.
    Progress progress(options.region.pixel_count() * panels.size(), stderr, options.quiet);
    Totals totals;
    for (const Panel& panel : panels) {
        RenderJob job = base;
        job.lens = panel.lens;
        Image frame(options.region);
        progress.start_part(options.region.pixel_count() * totals.panels);
        add_panel_stats(totals, render(job, frame, progress));
        if (sheet) {
            // totals.panels is still this panel's zero-based index here, because it is incremented
            // only after placement.
            place_panel(output, layout, static_cast<int>(totals.panels), frame, panel.label);
        } else {
            write_image(frame, target, options.width, options.height);
        }
        ++totals.panels;
    }
    if (sheet) {
        write_image(output, target, layout.width(), layout.height());
    }
    return totals;
}

int render_to_file(const Options& options) {
    // Everything that can be refused is checked before the render starts.
    const OutputTarget target = prepare_output(options.out, options.exr_float);
    const std::vector<Panel> panels = plan_panels(options);
    if (panels.size() > 1) {
        check_labels_can_be_drawn();
    }
    const Scene scene = load_scene(options);
    const Camera camera(choose_view(options, scene), options.width, options.height);
    const Tracer tracer(scene);

    RenderJob job;
    // The job holds pointers to these locals, which stay alive until render_panels has returned.
    job.camera = &camera;
    job.view = {&scene, &tracer};
    job.samples_per_pixel = options.samples_per_pixel;
    job.threads = options.threads;
    print_summary(options, render_panels(options, job, panels, target));
    return 0;
}

int merge_to_file(const Options& options) {
    const OutputTarget target = prepare_output(options.out, false);
    const MergedFrame merged = merge_regions(options.pieces, target);
    const std::size_t pieces = options.pieces.size();
    std::printf("kelmora-render: merged %zu region image%s into the %dx%d frame -> %s\n", pieces,
                pieces == 1 ? "" : "s", merged.width, merged.height, options.out.c_str());
    return 0;
}

} // namespace

// When the parse asks for no render, its exit code is returned without any output file being
// prepared.
int run_kelmora_render(int argc, char** argv) {
    const ParsedCommandLine parsed = parse_command_line(argc, argv);
    if (!parsed.render) {
        return parsed.exit_code;
    }
    try {
        return parsed.options.merge ? merge_to_file(parsed.options)
                                    : render_to_file(parsed.options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kelmora-render: not enough memory for this render\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelmora-render: %s\n", error.what());
    }
    return 1;
}

} // namespace krender
