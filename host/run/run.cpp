#include "run/run.h"

#include "camera/framing.h"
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
#include "run/recorded_settings.h"
#include "run/summary.h"
#include "scene/default_scene.h"
#include "scene/scene_reader.h"
#include "scene/texture_lookup.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <variant>

namespace krender {

namespace {

LensPlugin plugin_for(const RenderPlan& plan) {
    return plan.needs_plugin() ? load_lens_plugin(plan.plugin, plan.shader) : LensPlugin{};
}

std::string scene_sha256(const RenderPlan& plan) {
    return plan.scene_file.empty() ? std::string() : file_sha256(plan.scene_file);
}

Scene load_scene(const RenderPlan& plan) {
    if (plan.scene_file.empty()) {
        return default_scene();
    }
    Scene scene = read_scene_in_child(plan.scene_file, plan.scene_limits);
    open_textures(scene, plan.scene_file, stderr);
    return scene;
}

void carry_out(const Plan& plan, ServeEntry serve) {
    if (const auto* merge = std::get_if<MergePlan>(&plan)) {
        merge_to_file(*merge);
    } else if (const auto* preview = std::get_if<ServePlan>(&plan)) {
        if (serve == nullptr) {
            throw std::runtime_error("--serve: this program has no live preview");
        }
        serve(*preview);
    } else {
        render_to_file(std::get<RenderPlan>(plan));
    }
}

} // namespace

LoadedRender load_render(const RenderPlan& plan) {
    LoadedRender loaded;
    loaded.plugin = plugin_for(plan);
    if (plan.canvas.labelled()) {
        check_labels_can_be_drawn();
    }
    loaded.scene = load_scene(plan);
    loaded.facts = RenderFacts{place_camera(plan.view, loaded.scene, plan.width, plan.height),
                               loaded.plugin.version, scene_sha256(plan)};
    return loaded;
}

void render_to_file(const RenderPlan& plan) {
    // Everything that can be refused is checked before the render starts.
    const OutputTarget target = prepare_output(plan.target);
    const LoadedRender loaded = load_render(plan);
    const RenderFacts& facts = loaded.facts;
    const Camera camera(facts.camera, plan.width, plan.height);
    const Tracer tracer(loaded.scene);
    const SceneShading shading(loaded.scene, tracer);

    Progress progress(plan.rendered_pixels(), stderr, plan.quiet);
    const RenderedImage rendered =
        render_image(plan, {&camera, &shading, loaded.plugin.shader}, progress);
    const Placement& placement = plan.canvas.placement;
    progress.writing(target.path, rendered.image.pixels().size());
    write_image(rendered.image, target, placement.frame_width, placement.frame_height,
                recorded_settings_of(plan, facts));
    progress.finish();
    const std::string warning = empty_image_warning(plan, rendered.stats.tally);
    if (!warning.empty()) {
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    std::puts(render_summary(plan, rendered.stats).c_str());
}

void merge_to_file(const MergePlan& plan) {
    const OutputTarget target = prepare_output(plan.target);
    const MergedFrame merged = merge_regions(plan.pieces, target);
    std::puts(merge_summary(plan, merged).c_str());
}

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

int run_kelmora_render(int argc, char** argv, ServeEntry serve) {
    const ParsedCommandLine parsed = parse_command_line(argc, argv);
    if (parsed.version) {
        std::fputs(version_text(*parsed.version).c_str(), stdout);
        return 0;
    }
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
