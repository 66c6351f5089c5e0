/*
 * Runs kelmora-render: it parses the command line, then carries out whichever plan the parser
 * produced: a single render, a shot of frames, a merge of region pieces, a camera listing, lens
 * maps, warps, or a live preview through the serve entry it is given. A render loads the lens
 * plug-in, then the scene and its textures, and places the plan at the scene's camera and time. It
 * then builds a Tracer and a SceneShading over the scene and writes the image through
 * render_frame, together with the settings it records. A shot does the same frame by frame,
 * keeping one tracer unless meshes move. Failures become exit codes: 2 for usage errors found
 * after parsing, 1 for the rest.
 */
#include "run/run.h"

#include "camera/framing.h"
#include "camera/scene_view.h"
#include "cli/command_line.h"
#include "common/errors.h"
#include "common/sha256.h"
#include "common/text.h"
#include "image/canvas.h"
#include "image/output_file.h"
#include "image/region_merge.h"
#include "image/write_image.h"
#include "plugin/lens_plugin.h"
#include "render/render_image.h"
#include "render/tracer.h"
#include "run/lens_map_runs.h"
#include "run/recorded_settings.h"
#include "run/summary.h"
#include "scene/default_scene.h"
#include "scene/scene_at_time.h"
#include "scene/scene_cameras.h"
#include "scene/scene_reader.h"
#include "scene/texture_lookup.h"
#include "scene/texture_search.h"
#include "shot/frame_path.h"
#include "shot/shot_progress.h"
#include "shot/skip_existing.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <variant>

namespace krender {

namespace {

LensPlugin plugin_for(const RenderPlan& plan) {
    // Without a lens, an empty LensPlugin stands in, and its version is recorded as it stands.
    return plan.needs_plugin() ? load_lens_plugin(plan.plugin, plan.shader) : LensPlugin{};
}

std::string scene_sha256(const RenderPlan& plan) {
    // Empty for the built-in scene, so no hash is recorded.
    return plan.scene_file.empty() ? std::string() : file_sha256(plan.scene_file);
}

Scene load_scene(const RenderPlan& plan) {
    if (plan.scene_file.empty()) {
        return default_scene();
    }
    // Reads the file within plan.scene_limits, then opens its textures, searching the folders
    // named by texture_path; warnings go to stderr.
    Scene scene = read_scene_in_child(plan.scene_file, plan.scene_limits);
    open_textures(scene, plan.scene_file, texture_search_folders(plan.settings.texture_path),
                  stderr);
    return scene;
}

// The plan as the scene places it: its own camera at the frame's time.
RenderPlan placed_plan(const RenderPlan& plan, const Scene& scene) {
    // When the scene has no cameras and none was named, the plan is used unchanged. Otherwise the
    // plan is rebuilt from settings that take the scene camera at the frame's time, and
    // make_render_plan does not carry the frame over, so it is copied back.
    const double seconds = scene_seconds(plan.settings, scene, plan.frame);
    if (scene.cameras.empty() && plan.settings.camera_name.empty()) {
        return plan;
    }
    RenderPlan placed = make_render_plan(with_scene_camera(plan.settings, scene, seconds));
    placed.frame = plan.frame;
    return placed;
}

// The scene's meshes where the frame's time puts them, when any move.
void move_scene_to(Scene& scene, const RenderPlan& plan) {
    // Scenes whose meshes stay still are left untouched.
    if (scene_meshes_move(scene)) {
        place_scene_at(scene, scene_seconds(plan.settings, scene, plan.frame));
    }
}

// What a frame's render is made with, besides its plan.
struct FrameTools {
    // Every member is a reference, so the tools must outlive the render_frame call they are passed
    // to.
    const LensPlugin& plugin;
    const Scene& scene;
    const SceneShading& shading;
    const std::string& scene_sha256;
};

struct WrittenFrame {
    std::string path;
    RenderStats stats;
};

// Renders one plan and writes its image, all or nothing.
WrittenFrame render_frame(const RenderPlan& plan, const FrameTools& tools, Progress& progress) {
    // Checks the output before the render starts, so a refused output costs no render time.
    const OutputTarget target = prepare_output(plan.target);
    // One placed camera serves both the render and the recorded settings, so the image records the
    // camera it was rendered with.
    const RenderFacts facts{place_camera(plan.view, tools.scene, plan.width, plan.height),
                            tools.plugin.version, tools.scene_sha256};
    const Camera camera(facts.camera, plan.width, plan.height);
    const RenderedImage rendered =
        render_image(plan, {&camera, &tools.shading, tools.plugin.shader}, progress);
    const Placement& placement = plan.canvas.placement;
    progress.writing(target.path, rendered.image.pixels().size());
    // The placement's frame size is the full frame, which may be larger than the rendered region.
    write_image(rendered.image, target, placement.frame_width, placement.frame_height,
                recorded_settings_of(plan, facts), plan.threads);
    progress.finish();
    // Printed after progress.finish(), so it follows the progress output on stderr.
    const std::string warning = empty_image_warning(plan, rendered.stats.tally);
    if (!warning.empty()) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    return {target.path, rendered.stats};
}

double rays_per_second(const RenderStats& stats) {
    // A zero duration gives 0 rather than a division by zero.
    return stats.seconds > 0.0 ? static_cast<double>(stats.tally.rays_cast) / stats.seconds : 0.0;
}

// Every frame's plan, placed, checked before any frame is written.
std::vector<RenderPlan> shot_plans(const ShotPlan& shot, const std::vector<int>& indexes,
                                   const Scene& scene) {
    std::vector<RenderPlan> plans;
    for (const int index : indexes) {
        plans.push_back(placed_plan(frame_plan(shot, shot.range.frame_at(index)), scene));
        // Each frame's output is checked as its plan is made, so a refused path stops the shot
        // before any frame renders.
        prepare_output(plans.back().target);
    }
    return plans;
}

void list_cameras(const CameraListPlan& plan) {
    // Reads the scene only; no textures are opened.
    const Scene scene = read_scene_in_child(plan.scene_file, plan.scene_limits);
    for (const std::string& line : camera_list(scene)) {
        std::puts(line.c_str());
    }
    if (scene.cameras.empty()) {
        // Only a message; the run still ends with exit code 0.
        std::fprintf(stderr, "kelmora-render: %s has no cameras\n", plan.scene_file.c_str());
    }
}

void carry_out(const Plan& plan, ServeEntry serve) {
    if (const auto* merge = std::get_if<MergePlan>(&plan)) {
        merge_to_file(*merge);
    } else if (const auto* preview = std::get_if<ServePlan>(&plan)) {
        if (serve == nullptr) {
            // A null serve entry means this program was built without a live preview.
            throw std::runtime_error("--serve: this program has no live preview");
        }
        serve(*preview);
    } else if (const auto* shot = std::get_if<ShotPlan>(&plan)) {
        render_shot(*shot);
    } else if (const auto* cameras = std::get_if<CameraListPlan>(&plan)) {
        list_cameras(*cameras);
    } else if (const auto* maps = std::get_if<MapPlan>(&plan)) {
        write_lens_maps(*maps);
    } else if (const auto* warp = std::get_if<WarpPlan>(&plan)) {
        warp_to_files(*warp);
    } else {
        // The fallback alternative; std::get throws if the plan holds an alternative not tested
        // above.
        render_to_file(std::get<RenderPlan>(plan));
    }
}

} // namespace

LoadedRender load_render(const RenderPlan& plan) {
    LoadedRender loaded;
    // The plug-in and the label check come before the scene is read, so those refusals arrive
    // before the scene load.
    loaded.plugin = plugin_for(plan);
    if (plan.canvas.labelled()) {
        check_labels_can_be_drawn();
    }
    loaded.scene = load_scene(plan);
    loaded.plan = placed_plan(plan, loaded.scene);
    // Meshes are moved to the placed frame's time before the camera is placed, so place_camera
    // sees the scene at that time.
    move_scene_to(loaded.scene, loaded.plan);
    const RenderPlan& placed = loaded.plan;
    loaded.facts = RenderFacts{place_camera(placed.view, loaded.scene, placed.width, placed.height),
                               loaded.plugin.version, scene_sha256(plan)};
    return loaded;
}

void render_to_file(const RenderPlan& plan) {
    // Everything that can be refused is checked before the render starts.
    prepare_output(plan.target);
    const LoadedRender loaded = load_render(plan);
    const Tracer tracer(loaded.scene);
    // Refers to the tracer, which must outlive it; both are built after the scene has been moved.
    const SceneShading shading(loaded.scene, tracer);
    Progress progress(loaded.plan.rendered_pixels(), stderr, plan.quiet);
    const std::string sha = loaded.facts.scene_sha256;
    const WrittenFrame written =
        render_frame(loaded.plan, {loaded.plugin, loaded.scene, shading, sha}, progress);
    std::puts(render_summary(loaded.plan, written.stats).c_str());
}

void render_shot(const ShotPlan& shot) {
    const FrameWork work = frames_to_render(shot.range, shot.settings.out, shot.skip_existing);
    // The first frame's plan decides the plug-in, the label check and the scene for the whole
    // shot, and the scene is read only once.
    const RenderPlan first = frame_plan(shot, shot.range.first);
    const LensPlugin plugin = plugin_for(first);
    if (first.canvas.labelled()) {
        check_labels_can_be_drawn();
    }
    Scene scene = load_scene(first);
    const std::string sha = scene_sha256(first);
    // Every frame's plan is made and its output checked before any frame renders.
    const std::vector<RenderPlan> plans = shot_plans(shot, work.render, scene);
    ShotProgressJson json(stderr, shot.range);
    // Skipped frames are reported before any frame renders.
    for (const int index : work.skip) {
        const int frame = shot.range.frame_at(index);
        if (shot.json_progress) {
            json.frame_skipped(index, path_for_frame(shot.settings.out, frame));
        }
    }
    // The Embree scene is built once, and again only for frames whose meshes move.
    const bool meshes_move = scene_meshes_move(scene);
    std::optional<Tracer> tracer;
    std::optional<SceneShading> shading;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const RenderPlan& plan = plans[i];
        if (meshes_move || !tracer) {
            // Shading refers to the tracer, so it is dropped first. emplace then destroys the old
            // tracer and builds a new one over the moved scene, and shading is rebuilt over that
            // tracer.
            shading.reset();
            move_scene_to(scene, plan);
            tracer.emplace(scene);
            shading.emplace(scene, *tracer);
        }
        // plans[i] and work.render[i] pair up because shot_plans kept the order of work.render.
        const int index = work.render[i];
        // Both the console progress and the JSON progress write to stderr, so the console progress
        // is quieted while JSON progress is on.
        Progress progress(plan.rendered_pixels(), stderr, plan.quiet || shot.json_progress);
        progress.set_label(frame_label(index, shot.range.count()));
        if (shot.json_progress) {
            json.frame_started(index);
            // Forwards each share of the frame done to the JSON stream; json outlives the loop, so
            // the reference it captures stays valid.
            progress.set_listener([&json](double share) { json.update(share, 0.0); });
        }
        const WrittenFrame written = render_frame(plan, {plugin, scene, *shading, sha}, progress);
        if (shot.json_progress) {
            json.frame_finished(written.path, rays_per_second(written.stats));
        }
        std::puts(render_summary(plan, written.stats).c_str());
    }
    if (shot.json_progress) {
        json.shot_finished();
    }
}

void merge_to_file(const MergePlan& plan) {
    const OutputTarget target = prepare_output(plan.target);
    const MergedFrame merged = merge_regions(plan.pieces, target);
    std::puts(merge_summary(plan, merged).c_str());
}

std::string version_text(const VersionQuery& query) {
    std::string text = "kelmora-render " KELMORA_VERSION "\n";
    try {
        // Any std::exception from loading becomes a line of the text, so the version query still
        // answers without the plug-in.
        const LensPlugin plugin = load_lens_plugin(query.plugin, query.shader);
        text += "plug-in " + query.plugin + ": shader " + query.shader + ", version " +
                std::to_string(plugin.version) + "\n";
    } catch (const std::exception& error) {
        text += "plug-in not loaded: " + std::string(error.what()) + "\n";
    }
    return text;
}

int run_kelmora_render(int argc, char** argv, ServeEntry serve) {
    const ParsedCommandLine parsed = parse_command_line(argc, argv);
    if (parsed.version) {
        std::fputs(version_text(*parsed.version).c_str(), stdout);
        return 0;
    }
    if (!parsed.plan) {
        // With no plan, help goes to stdout, any refusal goes to stderr, and the parser picks the
        // exit code.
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
        // Found only once the scene is read (a camera the file lacks, say).
        std::fprintf(stderr, "kelmora-render: %s\n", one_line(error.what()).c_str());
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kelmora-render: not enough memory for this render\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelmora-render: %s\n", error.what());
    }
    return 1;
}

} // namespace krender
