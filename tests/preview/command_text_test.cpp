// The command line the page shows: a shell splits it into arguments that
// kelmora-render parses back to the same options, bit for bit.
#include "preview/command_text.h"

#include "plugin/lens_plugin.h"
#include "shell_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace krender;
using namespace krender::preview;

namespace {

Options parse_words(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    const ParsedCommandLine parsed = parse_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(parsed.render);
    return parsed.options;
}

bool same_bits(const void* a, const void* b, std::size_t size) {
    return std::memcmp(a, b, size) == 0;
}

void expect_same_render(const Options& a, const Options& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.samples_per_pixel, b.samples_per_pixel);
    EXPECT_EQ(a.scene, b.scene);
    EXPECT_EQ(a.plugin, b.plugin);
    EXPECT_EQ(a.shader, b.shader);
    EXPECT_EQ(a.exr_float, b.exr_float);
    EXPECT_EQ(a.out, b.out);
    EXPECT_TRUE(same_bits(&a.lens, &b.lens, sizeof a.lens));
    const CameraSettings& ca = a.camera;
    const CameraSettings& cb = b.camera;
    EXPECT_TRUE(same_bits(&ca.up, &cb.up, sizeof ca.up));
    EXPECT_TRUE(same_bits(&ca.focal, &cb.focal, sizeof ca.focal));
    EXPECT_TRUE(same_bits(&ca.aperture, &cb.aperture, sizeof ca.aperture));
    // A scene file frames its own view unless one was given; the built-in
    // scene takes the camera as it is.
    if (!a.scene.empty()) {
        EXPECT_EQ(a.eye_given, b.eye_given);
        EXPECT_EQ(a.look_at_given, b.look_at_given);
    }
    if (a.scene.empty() || a.eye_given) {
        EXPECT_TRUE(same_bits(&ca.eye, &cb.eye, sizeof ca.eye));
    }
    if (a.scene.empty() || a.look_at_given) {
        EXPECT_TRUE(same_bits(&ca.look_at, &cb.look_at, sizeof ca.look_at));
    }
}

Options base_options() {
    char name[] = "kelmora-render";
    char* argv[] = {name};
    return parse_command_line(1, argv).options;
}

TEST(PreviewCommandText, TheDefaultsGiveAShortLine) {
    const Options options = base_options();
    EXPECT_EQ(render_command(options, options.lens),
              "kelmora-render --width 640 --height 480 --spp 16 --amount 0.75 --scale-x 1 "
              "--scale-y 1 --scale-z 1 --clip --out fisheye.png");
}

TEST(PreviewCommandText, TheShellReadsItBackToTheSameOptions) {
    std::vector<Options> cases;
    Options camera = base_options();
    camera.camera.eye = {-1.5f, 2.0f, 3e-5f};
    camera.camera.focal = 0.3333333f;
    camera.camera.aperture = 2.25f;
    camera.camera.up = {0.1f, 1.0f, 0.0f};
    camera.width = 321;
    camera.samples_per_pixel = 3;
    camera.lens = {-0.25f, -1.0f, 0.1f, 1e-7f, 0};
    cases.push_back(camera);

    Options framed = base_options();
    framed.scene = "/tmp/a scene's $HOME `x`.obj";
    framed.eye_given = false;
    framed.look_at_given = true;
    framed.camera.look_at = {0.0f, 1.0f, -2.0f};
    framed.lens = {std::nanf(""), 1.0f, 1.0f, 1.0f, -7};
    cases.push_back(framed);

    Options files = base_options();
    files.plugin = "/opt/lens plug-ins/kelmora.so";
    files.shader = "kelmora";
    files.exr_float = true;
    files.out = "out dir/it's.exr";
    files.lens = {std::numeric_limits<float>::infinity(), 1.0f, 1.0f, 1.0f, 2147483647};
    cases.push_back(files);

    for (const Options& options : cases) {
        const std::string line = render_command(options, options.lens);
        SCOPED_TRACE(line);
        expect_same_render(parse_words(shell_split(line)), options);
    }
}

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
