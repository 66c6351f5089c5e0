// A run carried out in-process, as kelmora-render's main carries it out: the
// stages' refusals (exit code 1, one line, the output left as it was), and
// the render stage's in-memory entry.
#include "camera/camera.h"
#include "in_process.h"
#include "job/frame_job.h"
#include "job/run_plan.h"
#include "plugin/lens_plugin.h"
#include "render/render_image.h"
#include "render/renderer.h"
#include "render/tracer.h"
#include "render_files.h"
#include "scene/default_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

using namespace krender;

namespace {

const std::string plugin = KELMORA_PLUGIN_FILE;
const std::string fixtures = KELMORA_FIXTURE_DIR;

// Each case appends its flags after these. The expected refusals, such as for --plugin
// @nothing.so, show that a flag given again takes its later value.
std::vector<std::string> small_frame(const ScratchFolder& folder) {
    return {"--width",
            "8",
            "--height",
            "8",
            "--spp",
            "1",
            "--quiet",
            "--plugin",
            plugin,
            "--out",
            folder.file("out.png")};
}

} // namespace

TEST(RenderRun, RefusalsAreOneLineExitCode1AndNoFile) {
    struct Refused {
        const char* what;
        std::vector<std::string> arguments; // "@" stands for the scratch folder
        const char* message;                // must appear in the one line on stderr
    };
    const std::vector<Refused> cases{
        {"missing plug-in", {"--plugin", "@nothing.so"}, "plug-in @nothing.so: no such file"},
        {"plug-in is a folder", {"--plugin", "@"}, "is a folder"},
        {"plug-in that is not a library",
         {"--plugin", "@not-a-library.so"},
         "plug-in @not-a-library.so is not a shared library (no ELF header)"},
        {"plug-in without exports",
         {"--plugin", fixtures + "/fixture_no_exports.so"},
         "does not export 'kelmora'"},
        {"plug-in without a version",
         {"--plugin", fixtures + "/fixture_no_version.so"},
         "does not export 'kelmora_version'"},
        {"wrong version",
         {"--plugin", fixtures + "/fixture_version_2.so"},
         "has version 2; this renderer supports version 1 only"},
        {"unknown shader", {"--shader", "fisheye"}, "does not export 'fisheye'"},
        {"output is a folder", {"--out", "@folder.png"}, "output path is a folder"},
        {"missing output folder",
         {"--out", "@no/such/folder/out.png"},
         "output folder does not exist"},
        {"missing scene", {"--scene", "@nothing.obj"}, "nothing.obj: no such file"},
        {"unreadable scene", {"--scene", "@not-a-library.so.obj"}, "scene @not-a-library.so.obj: "},
        {"merge of a missing file", {"--merge", "@gone.exr"}, "cannot merge @gone.exr"},
        {"merge of a text file", {"--merge", "@not-a-library.so"}, "cannot merge"},
        {"a live preview without its server",
         {"--serve"},
         "--serve: this program has no live preview"},
    };
    for (const Refused& bad : cases) {
        SCOPED_TRACE(bad.what);
        ScratchFolder folder;
        // Every case gets a fresh folder holding a text file named like a library, a folder named
        // like an image, and a text file named like a scene.
        std::ofstream(folder.file("not-a-library.so")) << "plain text\n";
        std::filesystem::create_directory(folder.file("folder.png"));
        std::ofstream(folder.file("not-a-library.so.obj")) << "plain text\n";
        // The listing is taken before the run, so the comparison afterwards shows that the refused
        // run wrote, removed and left nothing.
        const std::vector<std::string> given = folder.entries();
        std::vector<std::string> arguments = small_frame(folder);
        // Only the first '@' is replaced, with folder.file(""). The expected message is expanded
        // the same way, so it matches the path the program prints.
        const auto expand = [&](std::string text) {
            const auto at = text.find('@');
            return at == std::string::npos ? text : text.replace(at, 1, folder.file(""));
        };
        for (const std::string& argument : bad.arguments) {
            arguments.push_back(expand(argument));
        }
        const RunResult result = run_in_process(arguments);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find(expand(bad.message)), std::string::npos) << result.err;
        // Exactly one newline means exactly one line on stderr.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // rfind at position 0 is a prefix test.
        EXPECT_EQ(result.err.rfind("kelmora-render: ", 0), 0u) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_EQ(folder.entries(), given);
    }
}

TEST(RenderRun, WritesTheImageAndOneSummaryLine) {
    ScratchFolder folder;
    std::vector<std::string> arguments = small_frame(folder);
    // The region is read as x0,y0,x1,y1 with the ends excluded: 2,0,8,5 of an 8x8 frame gives the
    // 6x5 image checked below.
    arguments.insert(arguments.end(), {"--threads", "2", "--region", "2,0,8,5"});
    const RunResult result = run_in_process(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;
    EXPECT_EQ(result.out.rfind("kelmora-render: region 2,0,8,5 of 8x8, 1 spp, 2 threads, ", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("by the lens, 0.0% untraceable -> " + folder.file("out.png") + "\n"),
              std::string::npos)
        << result.out;
    // Only the image remains, and no temporary file is left beside it.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.png"});
    const Pixels image = read_pixels(folder.file("out.png"));
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.height, 5);
}

// The entry a caller that keeps images in memory uses: the same pixels as
// the file, and a render that stops at its next tile when asked to.
TEST(RenderRun, RendersAPlanInMemoryAndStopsWhenAsked) {
    Settings settings;
    settings.width = 40;
    settings.height = 20;
    settings.samples_per_pixel = 1;
    settings.threads = 2;
    // With compare the canvas holds more than one 40x20 frame, which is why its region is 80 wide
    // below.
    settings.compare = true;
    const Scene scene = default_scene();
    FrameInputs inputs;
    inputs.scene = &scene;
    // std::get throws if make_run_plan or render_job returns another alternative, so these lines
    // also check that this plan is a render.
    const FrameJob job =
        render_job(std::get<RenderRun>(make_run_plan(settings)).settings, 1, false, inputs);
    const FrameRender& plan = std::get<FrameRender>(job.pixels);
    const Tracer tracer(scene);
    const SceneShading shading(scene, tracer);
    const RenderInputs setting{&shading, load_lens_plugin(plugin, "kelmora").shader};

    Progress quiet(plan.rendered_pixels(), stderr, true);
    const RenderedImage whole = render_image(plan, setting, quiet);
    EXPECT_TRUE(whole.stats.complete);
    // At 1 spp a complete render traces exactly one eye sample per rendered pixel.
    EXPECT_EQ(whole.stats.tally.eye_samples, plan.rendered_pixels());
    EXPECT_EQ(whole.image.region().width(), 80);

    // The stop flag is set before the render starts, so it stops at its first tile check and
    // traces no eye sample.
    const std::atomic<bool> stop{true};
    const RenderedImage stopped = render_image(plan, setting, quiet, &stop);
    EXPECT_FALSE(stopped.stats.complete);
    EXPECT_EQ(stopped.stats.tally.eye_samples, 0u);
    // The labels are drawn; no panel pixel is.
    const Region panel = plan.canvas.panels[0].pixels;
    // The panel's top-left pixel stays untouched (alpha 0), and the memcmp below confirms the
    // complete render put something else there.
    const mi_color& corner = stopped.image.at(panel.x0, panel.y0);
    EXPECT_EQ(corner.a, 0.0f);
    EXPECT_NE(std::memcmp(&whole.image.at(panel.x0, panel.y0), &corner, sizeof corner), 0);
}

namespace {

// The scene's shading, until its third group of rays: that one fails.
class FailingShading final : public RayShading {
  public:
    // Holds a reference only: the wrapped shading must outlive this object.
    explicit FailingShading(const RayShading& scene_shading) : scene_shading_(scene_shading) {}

    Vec3 shade(Vec3 origin, Vec3 unit_direction, SampleRandom& random,
               std::uint64_t& rays_cast) const override {
        return scene_shading_.shade(origin, unit_direction, random, rays_cast);
    }
    void shade_all(ShadeRequest* requests, std::size_t count) const override {
        // groups_ counts the calls to shade_all. The third call throws before it delegates, so two
        // groups are shaded and the failure comes in the middle of the render.
        if (++groups_ == 3) {
            throw std::runtime_error("shading failed");
        }
        scene_shading_.shade_all(requests, count);
    }

  private:
    const RayShading& scene_shading_;
    // mutable because shade_all is const.
    mutable int groups_ = 0;
};

} // namespace

// A failure while a ray group's rays are shaded reaches the render's caller,
// and the plug-in calls waiting for those rays return first: none is left on
// a fiber to finish later, into samples and counts that no longer exist
// (which AddressSanitizer would report).
TEST(RenderRun, AShadingFailureInARayGroupLeavesNoPlugInCallBehind) {
    const Scene scene = default_scene();
    const Camera camera(CameraSettings{}, 32, 32);
    const Tracer tracer(scene);
    const SceneShading scene_shading(scene, tracer);
    const FailingShading failing(scene_shading);
    PanelRender job;
    job.camera = &camera;
    job.shading = &failing;
    job.lens = {load_lens_plugin(plugin, "kelmora").shader, {0.75f, 1.0f, 1.0f, 1.0f, 1}};
    // 32x32 is 1024 pixels in groups of 16 rays, so many groups remain when the third one fails.
    job.frame_part = {0, 0, 32, 32};
    job.ray_group = 16;
    Image image(job.frame_part);
    Progress quiet(job.frame_part.pixel_count(), stderr, true);
    // The exception has to reach this caller. A plug-in call left waiting on a fiber would touch
    // freed memory, which AddressSanitizer reports.
    EXPECT_THROW(render(job, {&image, 0, 0}, quiet), std::runtime_error);
}
