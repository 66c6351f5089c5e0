/*
 * Carries out a parsed run plan by dispatching on the kind of run it holds: a render, lens maps,
 * warped plates, a merge of region images, a camera list or a live preview. The render, map and
 * warp paths each load the lens plug-in, gather the inputs the job builders need, and hand the
 * frame driver either a per-frame job callback or a ready job list, together with a matching frame
 * source. run_kelmora_render is the entry point. It parses the command line and then either
 * answers a version query, prints the help and any refusal, or runs carry_out. Anything carry_out
 * throws is turned into one stderr line and exit code 2 for usage errors or 1 for the rest.
 */
#include "cli/program.h"

#include "cli/command_line.h"
#include "common/errors.h"
#include "common/text.h"
#include "driver/frame_driver.h"
#include "driver/frame_sources.h"
#include "driver/summary.h"
#include "image/canvas.h"
#include "image/output_file.h"
#include "image/region_merge.h"
#include "job/inputs.h"
#include "lens_map/plate_warp.h"
#include "scene/scene_cameras.h"
#include "scene/scene_reader.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <variant>

namespace krender {

namespace {

void render_frames(const RenderRun& run) {
    const Settings& settings = run.settings;
    // Maps and warps always pass true here; a render passes whatever render_needs_plugin reports
    // for these settings.
    const LensPlugin plugin = plugin_of(settings, render_needs_plugin(settings));
    // Only the labelled outputs (--compare and --sweep-amount) run the label check, and it comes
    // ahead of the scene load.
    if (settings.compare || settings.sweep.count > 0) {
        check_labels_can_be_drawn();
    }
    LoadedScene loaded = load_scene(settings);
    const FrameInputs inputs = render_inputs(loaded, plugin);
    SceneSource source(loaded.scene, plugin.shader);
    // The inputs are built once and captured by reference, so every frame's job shares the same
    // loaded scene and plug-in data. The callback gets each frame number and whether that frame
    // lies in range.
    drive_frames(
        run.frames, settings.out,
        [&](int frame, bool in_range) { return render_job(settings, frame, in_range, inputs); },
        source);
}

void write_maps(const MapRun& run) {
    const Settings& settings = run.settings;
    const LensPlugin plugin = plugin_of(settings, true);
    // Maps read no scene, so their inputs carry only the plug-in's version and shader.
    FrameInputs inputs;
    inputs.plugin_version = plugin.version;
    inputs.shader = plugin.shader;
    std::vector<FrameJob> jobs;
    // Each requested map adds jobs in a fixed order: the forward ST map, then the ffmpeg x and y
    // maps with their own paths, then the inverse ST map. An empty setting adds no job.
    if (!settings.stmap.empty()) {
        jobs.push_back(map_job(settings, MapDirection::forward, settings.stmap, inputs));
    }
    if (!settings.ffmpeg_maps.empty()) {
        for (const FfmpegAxis axis : {FfmpegAxis::x, FfmpegAxis::y}) {
            const std::string path = ffmpeg_map_path(settings.ffmpeg_maps, axis);
            jobs.push_back(map_job(settings, MapDirection::forward, path, inputs, axis));
        }
    }
    if (!settings.stmap_inverse.empty()) {
        jobs.push_back(map_job(settings, MapDirection::inverse, settings.stmap_inverse, inputs));
    }
    MapSource source(plugin.shader);
    drive_jobs(jobs, source);
}

void warp_frames(const WarpRun& run) {
    const Settings& settings = run.settings;
    const LensPlugin plugin = plugin_of(settings, true);
    WarpSource source(plugin.shader);
    drive_frames(
        run.frames, settings.out,
        [&](int frame, bool in_range) {
            // The plate header is read per frame because each frame may name its own image.
            // inputs.plate points at this local, so it is valid only for the warp_job call below.
            const std::string image = warp_image_of(settings, frame, in_range);
            const ImageFileInfo plate = read_plate_header(image);
            FrameInputs inputs;
            inputs.plugin_version = plugin.version;
            inputs.shader = plugin.shader;
            inputs.plate = &plate;
            return warp_job(settings, frame, in_range, inputs);
        },
        source);
}

void merge_to_file(const MergeRun& run) {
    // The output target is prepared before any merging, and the summary goes to standard output
    // with the number of pieces merged.
    const OutputTarget target = prepare_output(run.target);
    const MergedFrame merged = merge_regions(run.pieces, target);
    std::puts(merge_summary(run.pieces.size(), merged, target.path).c_str());
}

void list_cameras(const CameraListRun& run) {
    // The scene is read under the limits given in run.scene_limits. A scene with no cameras prints
    // no list, only the note on stderr, and still ends with exit code 0.
    const Scene scene = read_scene_in_child(run.scene_file, run.scene_limits);
    for (const std::string& line : camera_list(scene)) {
        std::puts(line.c_str());
    }
    if (scene.cameras.empty()) {
        std::fprintf(stderr, "kelmora-render: %s has no cameras\n", run.scene_file.c_str());
    }
}

// The renderer's own line is always there. A plug-in that fails to load becomes a line of text
// rather than an error, so --version still exits 0.
std::string version_text(const VersionQuery& query) {
    std::string text = "kelmora-render " KELMORA_VERSION "\n";
    try {
        const LensPlugin plugin = load_lens_plugin(query.plugin, query.shader);
        text += "plug-in " + query.plugin + ": shader " + query.shader + ", version " +
                std::to_string(plugin.version) + "\n";
    } catch (const std::exception& error) {
        text += "plug-in not loaded: " + std::string(error.what()) + "\n";
    }
    return text;
}

} // namespace

void carry_out(const RunPlan& plan, ServeEntry serve) {
    // Each alternative of the variant is tested in turn; whatever none of the earlier tests
    // matches is taken as a RenderRun.
    if (const auto* merge = std::get_if<MergeRun>(&plan)) {
        merge_to_file(*merge);
    } else if (const auto* preview = std::get_if<ServeRun>(&plan)) {
        // This std::runtime_error reaches run_kelmora_render's general handler and gives exit code
        // 1.
        if (serve == nullptr) {
            throw std::runtime_error("--serve: this program has no live preview");
        }
        serve(*preview);
    } else if (const auto* cameras = std::get_if<CameraListRun>(&plan)) {
        list_cameras(*cameras);
    } else if (const auto* maps = std::get_if<MapRun>(&plan)) {
        write_maps(*maps);
    } else if (const auto* warp = std::get_if<WarpRun>(&plan)) {
        warp_frames(*warp);
    } else {
        render_frames(std::get<RenderRun>(plan));
    }
}

int run_kelmora_render(int argc, char** argv, ServeEntry serve) {
    const ParsedCommandLine parsed = parse_command_line(argc, argv);
    // The version query is answered before anything else; it takes no plan.
    if (parsed.version) {
        std::fputs(version_text(*parsed.version).c_str(), stdout);
        return 0;
    }
    // No plan means help was asked for or the command line was refused. The help goes to stdout,
    // any refusal to stderr, and the parser's chosen exit code is returned.
    if (!parsed.plan) {
        std::fputs(parsed.help.c_str(), stdout);
        if (!parsed.refusal.empty()) {
            std::fprintf(stderr, "%s\n", parsed.refusal.c_str());
        }
        return parsed.exit_code;
    }
    try {
        carry_out(*parsed.plan, serve);
        return 0;
    } catch (const UsageError& error) {
        // Found only once the inputs are read (a camera the file lacks, say).
        std::fprintf(stderr, "kelmora-render: %s\n", one_line(error.what()).c_str());
        // UsageError is caught first so it keeps exit code 2. Its message is folded to one line.
        return 2;
    } catch (const std::bad_alloc&) {
        // Running out of memory gets a fixed message and falls through to exit code 1, like the
        // other failures.
        std::fprintf(stderr, "kelmora-render: not enough memory for this render\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelmora-render: %s\n", error.what());
    }
    return 1;
}

} // namespace krender
