// The command line the page shows: a shell splits it into arguments that
// kelmora-render plans as the very render the page saves, bit for bit.
#include "preview/command_text.h"

#include "cli/command_line.h"
#include "common/text.h"
#include "preview/preview_renderer.h"
#include "scene/default_scene.h"
#include "shell_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <variant>
#include <vector>

using namespace krender;
using namespace krender::preview;

namespace {

// parse_command_line takes char pointers, so argv points into the buffers of words. This is sound
// because words, a by-value parameter, outlives the parse.
Settings settings_of(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    const ParsedCommandLine parsed = parse_command_line(static_cast<int>(argv.size()), argv.data());
    // A refused line fails the test with the parser's refusal text. Default settings are then
    // returned so the caller can carry on.
    EXPECT_TRUE(parsed.plan) << parsed.refusal;
    if (!parsed.plan) {
        return {};
    }
    // --serve plans a ServeRun and a plain render plans a RenderRun, and both carry Settings. Any
    // other plan makes std::get throw.
    if (const auto* serve = std::get_if<ServeRun>(&*parsed.plan)) {
        return serve->settings;
    }
    return std::get<RenderRun>(*parsed.plan).settings;
}

// The job of the settings on the built-in scene, through plug-in version 1.
FrameJob job_of(const Settings& settings) {
    // The static scene is built once, and its address stays valid for every job that points to it.
    static const Scene scene = default_scene();
    FrameInputs inputs;
    inputs.scene = &scene;
    inputs.plugin_version = 1;
    return render_job(settings, 1, false, inputs);
}

// Only the lens parameters change, as the page's controls change them. Every other setting comes
// from the server's command line.
Settings with_lens(Settings settings, const kelmora_params& lens) {
    settings.lens = lens;
    return settings;
}

// Settings are compared by position, so two headers match only with the same names in the same
// order and equal values.
void expect_same_settings(const ImageSettings& a, const ImageSettings& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].value, b[i].value) << a[i].name;
    }
}

// The expected line drops --serve and spells out each default, ending with the file the page
// saves.
TEST(PreviewCommandText, TheDefaultsGiveTheRecordedCommandAndTheOutput) {
    const Settings settings = settings_of({"kelmora-render", "--serve"});
    EXPECT_EQ(render_command(settings, job_of(settings)),
              "kelmora-render --shader kelmora --width 640 --height 480 --spp 16 --eye 0,1.6,7 "
              "--look-at 0,1.4,-4 --up 0,1,0 --focal 1 --aperture 3 --amount 0.75 --scale-x 1 "
              "--scale-y 1 --scale-z 1 --clip-value 1 --out fisheye.png");
}

struct CommandCase {
    std::vector<std::string> serve; // the server's command line
    kelmora_params lens;            // as the page set it
};

TEST(PreviewCommandText, TheShellReadsItBackToTheSameRenderAndFile) {
    // The cases include NaN, -0, both infinities, a tiny value, a negative count and INT_MAX.
    // Paths hold a space, a quote, $HOME and a leading dash, so both float printing and quoting
    // are tested.
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const CommandCase cases[] = {
        {{"--serve"}, {0.75f, 1.0f, 1.0f, 1.0f, 1}},
        {{"--serve", "--eye", "-1.5,2,3e-5", "--focal", "0.3333333", "--aperture", "2.25", "--up",
          "0.1,1,0", "--width", "321", "--spp", "3"},
         {-0.25f, -1.0f, 0.1f, 1e-7f, 0}},
        {{"--serve", "--fit", "circle", "--out", "out dir/it's $HOME.exr", "--depth", "float"},
         {nan, -0.0f, inf, -inf, -7}},
        {{"--serve", "--out", "-frame.png", "--depth", "16"}, {1.0f, 1.0f, 1.0f, 1.0f, 2147483647}},
        {{"--serve", "--out", "view.jpg", "--jpeg-quality", "70"}, {0.5f, 2.0f, 0.5f, 1.0f, 1}},
    };
    for (const CommandCase& c : cases) {
        std::vector<std::string> words{"kelmora-render"};
        words.insert(words.end(), c.serve.begin(), c.serve.end());
        const Settings shown_settings = with_lens(settings_of(words), c.lens);
        const FrameJob shown = job_of(shown_settings);
        const std::string line = render_command(shown_settings, shown);
        SCOPED_TRACE(line);
        const std::vector<std::string> read_back = shell_split(line);
        ASSERT_EQ(read_back.front(), "kelmora-render");
        const FrameJob again = job_of(settings_of(read_back));
        // std::get throws unless the reparsed job renders pixels, and a single lens panel is
        // expected.
        const FrameRender& again_render = std::get<FrameRender>(again.pixels);
        ASSERT_EQ(again_render.panels.size(), 1u);
        // memcmp is used because NaN never equals itself and -0.0 equals 0.0. Comparing bytes
        // catches a lost sign or an altered value that == would miss.
        EXPECT_EQ(std::memcmp(&again_render.panels[0].lens, &c.lens, sizeof c.lens), 0);
        EXPECT_EQ(again.target.path, shown.target.path);
        EXPECT_EQ(again.target.depth, shown.target.depth);
        EXPECT_EQ(again.target.jpeg_quality, shown.target.jpeg_quality);
        expect_same_settings(again.header, shown.header);
    }
}

// A word stays bare only if all its characters are plain. Otherwise it is single-quoted, each '
// becomes '\'' (close, escaped quote, reopen), and the empty word becomes '' so it still counts as
// an argument.
TEST(PreviewCommandText, ShellWordsQuoteOnlyWhatNeedsIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"fisheye.png", "fisheye.png"},
        {"-0.5", "-0.5"},
        {"a b", "'a b'"},
        {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"},
        {"", "''"},
        {"/x/y_z-1.2,3:4@5%6+7=8", "/x/y_z-1.2,3:4@5%6+7=8"},
    };
    for (const auto& [text, word] : cases) {
        EXPECT_EQ(shell_word(text), word);
    }
}

} // namespace
