// The command line read into a run plan and its frame resolved into a job,
// in-process: what they refuse, with which line, and what the job decides
// for what they accept.
#include "cli/command_line.h"
#include "cli/help_format.h"
#include "in_process.h"
#include "job/frame_job.h"
#include "scene/default_scene.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>
#include <vector>

using namespace krender;

namespace {

// CommandLine turns the strings into the argc and argv pair that parse_command_line takes.
ParsedCommandLine parse(const std::vector<std::string>& arguments) {
    CommandLine command_line(arguments);
    return parse_command_line(command_line.argc(), command_line.argv());
}

// Throws with the refusal text when parsing gave no plan, or a plan other than a render, so a test
// that expects a render fails and shows the reason.
const Settings& render_settings_of(const ParsedCommandLine& parsed) {
    if (!parsed.plan || !std::holds_alternative<RenderRun>(*parsed.plan)) {
        throw std::runtime_error("no render: " + parsed.refusal);
    }
    return std::get<RenderRun>(*parsed.plan).settings;
}

// The job of the one frame the command line renders, of the built-in scene.
FrameJob job_of(const ParsedCommandLine& parsed) {
    // The static scene is built only on the first call and then outlives every job, so the pointer
    // stored in inputs stays valid after this function returns.
    static const Scene scene = default_scene();
    FrameInputs inputs;
    inputs.scene = &scene;
    return render_job(render_settings_of(parsed), 1, false, inputs);
}

const FrameRender& render_of(const FrameJob& job) {
    // std::get throws bad_variant_access when the job's pixels hold another alternative.
    return std::get<FrameRender>(job.pixels);
}

} // namespace

// Every case must be refused with no plan and exit code 2, with one line that starts with the
// program name and contains the case's message.
TEST(FrameJob, RefusesABadCommandLineWithOneLineAndExitCode2) {
    struct Refused {
        const char* what;
        std::vector<std::string> arguments;
        const char* message; // must appear in the refusal
    };
    // A message only has to appear within the refusal, so short fragments pin the flag named and
    // longer ones pin the wording. The sheet sizes follow the layout tested below: at width 9000,
    // two panels side by side give 18000, and each panel is 8 high plus a 48-pixel strip (9000/16
    // capped at 48), giving 56. At width 6000, nine panels form a 3x3 grid, which gives 18000 wide
    // and 3 x 56 = 168 high.
    const std::vector<Refused> cases{
        {"unknown flag", {"--frobnicate"}, "--frobnicate"},
        {"stray argument", {"scene.obj"}, "unexpected argument 'scene.obj' (only --merge"},
        {"width not a number", {"--width", "wide"}, "--width: 'wide' is not a whole number"},
        {"fractional samples", {"--spp", "2.5"}, "--spp: '2.5' is not a whole number"},
        {"zero width", {"--width", "0"}, "--width: '0' is out of range (1 to 16384)"},
        {"negative height", {"--height", "-4"}, "--height: '-4' is out of range"},
        {"zero samples", {"--spp", "0"}, "--spp: '0' is out of range"},
        {"huge size", {"--width", "1000000"}, "--width"},
        {"width past a long", {"--width", "99999999999999999999"}, "is not a whole number"},
        {"zero threads", {"--threads", "0"}, "--threads"},
        {"zero ray group", {"--ray-group", "0"}, "--ray-group: '0' is out of range (1 to 64)"},
        {"ray group too large", {"--ray-group", "65"}, "--ray-group: '65' is out of range"},
        {"ray group not a number", {"--ray-group", "8x"}, "--ray-group: '8x' is not a whole"},
        {"amount not a number", {"--amount", "lots"}, "--amount: 'lots' is not a number"},
        {"short vector", {"--eye", "1,2"}, "--eye: expects three"},
        {"empty vector part", {"--up", "0,,1"}, "--up: expects three"},
        {"eye on target", {"--eye", "1,1,1", "--look-at", "1,1,1"}, "--look-at must differ"},
        {"up along view", {"--up", "0,0,1", "--eye", "0,0,5", "--look-at", "0,0,0"}, "--up"},
        {"zero focal", {"--focal", "0"}, "--focal"},
        {"infinite eye", {"--eye", "inf,0,0"}, "must be finite"},
        {"framed view, bad optics", {"--scene", "x.obj", "--aperture", "-1"}, "--aperture"},
        {"clip both ways", {"--clip", "--no-clip"}, "--clip"},
        {"inverted region", {"--region", "6,0,2,8"}, "--region: '6,0,2,8' is inverted"},
        {"empty region", {"--region", "2,3,5,3"}, "--region: '2,3,5,3' is empty"},
        {"region past the frame",
         {"--region", "0,0,9,8"},
         "--region: '0,0,9,8' reaches outside the 8x8 frame"},
        {"region before the frame", {"--region", "-1,0,4,4"}, "reaches outside"},
        {"region of three numbers", {"--region", "1,2,3"}, "--region: expects four"},
        {"region of five numbers", {"--region", "1,2,3,4,"}, "--region: expects four"},
        {"region with a fraction", {"--region", "0,0,4.5,4"}, "--region: expects four"},
        {"sweep without a count", {"--sweep-amount", "0:1"}, "--sweep-amount: expects"},
        {"sweep count not whole", {"--sweep-amount", "0:1:2.5"}, "--sweep-amount: expects"},
        {"sweep of one", {"--sweep-amount", "0:1:1"}, "the count must be 2 to 64"},
        {"sweep too long", {"--sweep-amount", "0:1:65"}, "the count must be 2 to 64"},
        {"sweep to NaN", {"--sweep-amount", "0:nan:3"}, "the amounts must be finite"},
        {"sweep from a word", {"--sweep-amount", "low:1:3"}, "--sweep-amount: expects"},
        {"sweep and compare",
         {"--sweep-amount", "0:1:3", "--compare"},
         "--compare cannot go with --sweep-amount"},
        {"region of a sheet",
         {"--compare", "--region", "0,0,4,4"},
         "--region cannot go with --compare"},
        {"sheet of pinholes", {"--compare", "--no-lens"}, "--no-lens cannot go with --compare"},
        {"sheet too large",
         {"--width", "9000", "--compare"},
         "the sheet of 2 panels would be 18000x56 pixels; at most 16384 a side"},
        {"sweep sheet too large",
         {"--width", "6000", "--sweep-amount", "0:1:9"},
         "the sheet of 9 panels would be 18000x168 pixels"},
        {"merge of nothing", {"--merge"}, "--merge: needs the region images"},
        {"merge of a render",
         {"--merge", "--scene", "x.obj", "a.png"},
         "--merge cannot go with --scene"},
        {"merge with a bad camera",
         {"--merge", "--focal", "-1", "a.png"},
         "--focal must be a positive finite number"},
        {"unknown fit", {"--fit", "square"}, "--fit"},
        {"unknown extension", {"--out", "frame.bmp"}, "unknown output format ('.bmp')"},
        {"no extension", {"--out", "frame"}, "unknown output format (no extension)"},
        {"empty output name", {"--out", ""}, "--out needs a file name"},
        {"merge to an unknown format", {"--merge", "--out", "f.gif", "a.png"}, "('.gif')"},
        {"float PNG", {"--out", "f.png", "--exr-float"}, "--exr-float: applies to an .exr only"},
        {"16-bit EXR", {"--out", "f.exr", "--depth", "16"}, "--depth does not apply to f.exr"},
        {"half TIFF", {"--out", "f.tif", "--depth", "half"}, "--depth does not apply to f.tif"},
        {"16-bit JPEG", {"--out", "f.jpg", "--depth", "16"}, "a .jpg (8 only)"},
        {"unknown depth", {"--depth", "12"}, "--depth"},
        {"depth and exr-float",
         {"--out", "f.exr", "--depth", "half", "--exr-float"},
         "--exr-float cannot go with --depth"},
        {"quality of a PNG", {"--jpeg-quality", "80"}, "--jpeg-quality applies to a .jpg only"},
        {"quality past 100", {"--out", "f.jpg", "--jpeg-quality", "101"}, "out of range"},
        {"region of a JPEG",
         {"--out", "f.jpg", "--region", "0,0,4,4"},
         "--region: writes a .png or an .exr only"},
        {"region of a TIFF", {"--out", "f.tiff", "--region", "0,0,4,4"}, "--region: writes"},
        {"frame pattern without frames",
         {"--out", "shot.####.exr"},
         "--out: 'shot.####.exr' has '#' for a frame number, but no --frames was given"},
        {"frames without a pattern", {"--frames", "1-4", "--out", "shot.exr"}, "--out: 'shot.exr'"},
        {"bad range", {"--frames", "4-1"}, "--frames: '4-1' is reversed"},
    };
    for (const Refused& bad : cases) {
        SCOPED_TRACE(bad.what);
        // Every case starts from an 8x8 frame at one sample, which is why the region messages name
        // an 8x8 frame.
        std::vector<std::string> arguments{"--width", "8", "--height", "8", "--spp", "1"};
        arguments.insert(arguments.end(), bad.arguments.begin(), bad.arguments.end());
        const ParsedCommandLine parsed = parse(arguments);
        EXPECT_FALSE(parsed.plan.has_value());
        EXPECT_EQ(parsed.exit_code, 2);
        EXPECT_NE(parsed.refusal.find(bad.message), std::string::npos) << parsed.refusal;
        // rfind with position 0 is true only when the refusal starts with the prefix.
        EXPECT_EQ(parsed.refusal.rfind("kelmora-render: ", 0), 0u) << parsed.refusal;
        // A refusal must fit on one line, so it must hold no newline at all.
        EXPECT_EQ(parsed.refusal.find('\n'), std::string::npos) << parsed.refusal;
    }
}

// Each case fixes, for every panel, whether it goes through the lens, its amount and its label,
// along with the canvas region and the frame size the file records.
TEST(FrameJob, DecidesPanelsCanvasAndLensOnce) {
    struct Decided {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<bool> through_lens; // per panel
        std::vector<float> amounts;     // per panel
        std::vector<std::string> labels;
        Region canvas;
        int frame_width, frame_height; // what the written file records
    };
    // With a 40x30 frame, the strip is 40/16 = 2.5 raised to the 16-pixel minimum. Compare puts
    // two panels side by side, giving 80 by 30 + 16 = 46. A sweep of three uses two columns and
    // two rows, giving 80 by 2 x 46 = 92, with amounts 0.1, 0.4 and 0.7, 0.3 apart. A region keeps
    // the full 40x30 frame size while its canvas covers only the region.
    const std::vector<Decided> cases{
        {"a frame", {}, {true}, {0.75f}, {""}, {0, 0, 40, 30}, 40, 30},
        {"a pinhole", {"--no-lens"}, {false}, {0.75f}, {""}, {0, 0, 40, 30}, 40, 30},
        {"a region", {"--region", "3,4,20,30"}, {true}, {0.75f}, {""}, {3, 4, 20, 30}, 40, 30},
        {"side by side",
         {"--compare", "--amount", "0.5"},
         {false, true},
         {0.5f, 0.5f},
         {"pinhole", "kelmora, amount 0.5"},
         {0, 0, 80, 46},
         80,
         46},
        {"a sweep, the last amount exact",
         {"--sweep-amount", "0.1:0.7:3", "--shader", "lens"},
         {true, true, true},
         {0.1f, 0.4f, 0.7f},
         {"amount 0.1", "amount 0.4", "amount 0.7"},
         {0, 0, 80, 92},
         80,
         92},
    };
    for (const Decided& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments{"--width", "40", "--height", "30"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const FrameJob job = job_of(parse(arguments));
        const FrameRender& render = render_of(job);
        // The panels to render and their places on the canvas are checked for the same count
        // before they are indexed together.
        ASSERT_EQ(render.panels.size(), c.through_lens.size());
        ASSERT_EQ(render.canvas.panels.size(), c.through_lens.size());
        for (std::size_t i = 0; i < render.panels.size(); ++i) {
            EXPECT_EQ(render.panels[i].through_lens, c.through_lens[i]) << i;
            EXPECT_FLOAT_EQ(render.panels[i].lens.amount, c.amounts[i]) << i;
            EXPECT_EQ(render.canvas.panels[i].label, c.labels[i]) << i;
        }
        const Placement& placement = render.canvas.placement;
        EXPECT_EQ(placement.region.x0, c.canvas.x0);
        EXPECT_EQ(placement.region.y0, c.canvas.y0);
        EXPECT_EQ(placement.region.x1, c.canvas.x1);
        EXPECT_EQ(placement.region.y1, c.canvas.y1);
        EXPECT_EQ(placement.frame_width, c.frame_width);
        EXPECT_EQ(placement.frame_height, c.frame_height);
        // Whether the plugin is needed is compared with the last panel; in the compare case the
        // pinhole comes first and the lens panel second.
        EXPECT_EQ(render.needs_plugin(), c.through_lens.back());
    }
}

// Panels go in a near-square grid, each under a label strip a sixteenth of
// the panel width (16 to 48 pixels); the strips run the sheet's whole width.
TEST(FrameJob, SheetPanelsSitUnderTheirStrips) {
    // A 1000x500 frame with five panels gives a grid of three columns and two rows. Its strip is
    // 1000/16 = 62.5, capped at 48, so each row is 548 high. The fifth panel (index 4) sits in row
    // 1, column 1, at x0 = 1000 and y0 = 548 + 48 = 596.
    const FrameJob job =
        job_of(parse({"--width", "1000", "--height", "500", "--sweep-amount", "0:1:5"}));
    const CanvasLayout& canvas = render_of(job).canvas;
    EXPECT_EQ(canvas.placement.region.x1, 3000); // three columns
    EXPECT_EQ(canvas.placement.region.y1, 2 * (48 + 500));
    ASSERT_EQ(canvas.strips.size(), 2u);
    EXPECT_EQ(canvas.strips[1].y0, 548);
    EXPECT_EQ(canvas.strips[1].x1, 3000);
    const PanelPlace& fifth = canvas.panels[4];
    EXPECT_EQ(fifth.pixels.x0, 1000);
    EXPECT_EQ(fifth.pixels.y0, 596);
    EXPECT_EQ(fifth.label_strip.y1, fifth.pixels.y0);
    EXPECT_EQ(fifth.label_strip.height(), 48);
}

// The scene is framed only when a scene file is given and eye and look-at are not both given;
// keep_eye and keep_look_at record which of the two was given.
TEST(FrameJob, FramesTheSceneUnlessTheViewWasGiven) {
    struct Framing {
        std::vector<std::string> arguments;
        bool frame_scene, keep_eye, keep_look_at;
    };
    const std::vector<Framing> cases{
        {{}, false, false, false},
        {{"--scene", "a.obj"}, true, false, false},
        {{"--scene", "a.obj", "--eye", "1,2,3"}, true, true, false},
        {{"--scene", "a.obj", "--look-at", "1,2,3"}, true, false, true},
        {{"--scene", "a.obj", "--eye", "1,2,3", "--look-at", "0,0,0"}, false, true, true},
    };
    for (const Framing& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // view_of reads only the settings, so no job or scene is needed here.
        const GivenView view = view_of(render_settings_of(parse(c.arguments)));
        EXPECT_EQ(view.frame_scene, c.frame_scene);
        EXPECT_EQ(view.keep_eye, c.keep_eye);
        EXPECT_EQ(view.keep_look_at, c.keep_look_at);
    }
}

// Without a clip flag, and with --clip, the lens gets 1; --no-clip gives 0, and --clip-value
// passes its own number through, even a negative one.
TEST(FrameJob, ClipFlagsReachTheLensAsGiven) {
    struct Clip {
        std::vector<std::string> arguments;
        int clip_outside;
    };
    const std::vector<Clip> cases{
        {{}, 1}, {{"--clip"}, 1}, {{"--no-clip"}, 0}, {{"--clip-value", "-7"}, -7}};
    for (const Clip& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(render_of(job_of(parse(c.arguments))).panels[0].lens.clip_outside,
                  c.clip_outside);
    }
}

// Depth defaults to 8 bits for PNG and half for EXR, and the extension is matched regardless of
// case (F.EXR). jpeg_quality is 0 for every format but JPEG.
TEST(FrameJob, OutputSettingsSuitTheFormat) {
    struct Output {
        std::vector<std::string> arguments;
        ChannelDepth depth;
        int quality;
    };
    const std::vector<Output> cases{
        {{"--out", "f.png"}, ChannelDepth::bits8, 0},
        {{"--out", "f.png", "--depth", "16"}, ChannelDepth::bits16, 0},
        {{"--out", "F.EXR", "--exr-float"}, ChannelDepth::float32, 0},
        {{"--out", "f.exr"}, ChannelDepth::half, 0},
        {{"--out", "f.exr", "--depth", "half"}, ChannelDepth::half, 0},
        {{"--out", "f.tif", "--depth", "float"}, ChannelDepth::float32, 0},
        {{"--out", "f.tiff", "--depth", "8"}, ChannelDepth::bits8, 0},
        {{"--out", "f.jpeg", "--jpeg-quality", "70"}, ChannelDepth::bits8, 70},
        {{"--out", "f.png", "--region", "0,0,4,4"}, ChannelDepth::bits8, 0},
        {{"--out", "f.tif", "--region", "0,0,8,8"}, ChannelDepth::bits8, 0}, // the whole frame
    };
    for (const Output& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::vector<std::string> arguments{"--width", "8", "--height", "8"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const FrameJob job = job_of(parse(arguments));
        // A region covering the whole 8x8 frame is accepted for a TIFF, although a 0,0,4,4 region
        // on a TIFF is refused in the refusal test.
        EXPECT_EQ(job.target.depth, c.depth);
        EXPECT_EQ(job.target.jpeg_quality, c.quality);
    }
}

TEST(FrameJob, FitReachesTheCamera) {
    // With no --fit the camera uses ellipse, the same as an explicit --fit ellipse.
    EXPECT_EQ(render_of(job_of(parse({}))).camera.fit, ImageFit::ellipse);
    EXPECT_EQ(render_of(job_of(parse({"--fit", "circle"}))).camera.fit, ImageFit::circle);
    EXPECT_EQ(render_of(job_of(parse({"--fit", "ellipse"}))).camera.fit, ImageFit::ellipse);
}

// The pieces must keep the order they were given in, b.exr before a.exr, and are not sorted. Only
// the first path after --out becomes the target.
TEST(FrameJob, MergeTakesItsPiecesInOrder) {
    const ParsedCommandLine parsed = parse({"--merge", "--out", "f.exr", "b.exr", "a.exr"});
    ASSERT_TRUE(parsed.plan.has_value());
    const MergeRun& merge = std::get<MergeRun>(*parsed.plan);
    EXPECT_EQ(merge.pieces, (std::vector<std::string>{"b.exr", "a.exr"}));
    EXPECT_EQ(merge.target.path, "f.exr");
}

// --help yields no plan and exit code 0, and its text goes into help while refusal stays empty.
TEST(FrameJob, HelpIsNoPlanAndExitCode0) {
    const ParsedCommandLine parsed = parse({"--help"});
    EXPECT_FALSE(parsed.plan.has_value());
    EXPECT_EQ(parsed.exit_code, 0);
    EXPECT_NE(parsed.help.find("--sweep-amount"), std::string::npos);
    EXPECT_TRUE(parsed.refusal.empty());
}

// Grouped, with examples, within 80 columns, free of build paths and of
// CLI11's notes on exclusions.
TEST(FrameJob, HelpReadsOnAnEightyColumnTerminal) {
    // Every line of the help, once split, must be at most 80 characters.
    const std::string help = parse({"--help"}).help;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
    }
    // Each group heading must stand on a line of its own, with newlines on both sides.
    for (const char* group : {"\nLens:\n", "\nCamera:\n", "\nImage:\n", "\nOutput:\n", "\nFarm:\n",
                              "\nPreview:\n", "\nExamples:\n"}) {
        EXPECT_NE(help.find(group), std::string::npos) << group;
    }
    // The default plugin name must break onto a continuation line indented to the description
    // column, which pins the exact wrapping of that entry.
    EXPECT_NE(help.find("kelmora.so\n                          beside this program"),
              std::string::npos)
        << help;
    EXPECT_EQ(help.find(KELMORA_PLUGIN_FILE), std::string::npos);
    EXPECT_EQ(help.find("Excludes"), std::string::npos);
}

// --version yields no plan, but it carries the --plugin path given with it, so the version report
// can name that plugin.
TEST(FrameJob, VersionIsNoPlan) {
    const ParsedCommandLine parsed = parse({"--version", "--plugin", "x.so"});
    EXPECT_FALSE(parsed.plan.has_value());
    ASSERT_TRUE(parsed.version.has_value());
    EXPECT_EQ(parsed.version->plugin, "x.so");
    EXPECT_EQ(parsed.exit_code, 0);
}

// wrapped breaks at spaces so that each line stays under columns, at most columns - 1 characters.
// Continuation lines get indent spaces, but a line that already starts with spaces keeps them, and
// blank lines survive. With 22 columns and an indent of 2, the continuation "  eeee ffff gggg
// hhhh" is 21 characters. In the last case, "  one two three four" is 20 characters, and adding "
// five" would make 25, which is more than 24 allows.
TEST(RenderHelpText, WrapsAtSpacesKeepingIndents) {
    struct Case {
        std::string text;
        std::size_t indent, columns;
        std::string wrapped;
    };
    const std::vector<Case> cases{
        {"one two three", 0, 80, "one two three\n"},
        {"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii", 2, 22,
         "aaaa bbbb cccc dddd\n  eeee ffff gggg hhhh\n  iiii\n"},
        {"aaaa bbbb cccc dddd eeee ffff", 5, 26, "aaaa bbbb cccc dddd\n     eeee ffff\n"},
        {"a\n\n  b c", 0, 80, "a\n\n  b c\n"},
        {"intro\n  one two three four five six seven", 0, 24,
         "intro\n  one two three four\n  five six seven\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = wrapped(c.text, c.indent, c.columns);
        EXPECT_EQ(text, c.wrapped);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LT(line.size(), c.columns) << line;
        }
    }
}
