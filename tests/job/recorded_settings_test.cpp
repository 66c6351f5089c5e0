// What every image kelmora-render writes records about how it was made, read
// back with OpenImageIO, and the command line it records rendering the same
// file again. Each runs the built executable.
#include "render_files.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The folder that every scene path in these tests is joined onto.
const std::string scenes = KELMORA_SCENE_DIR;

using Attributes = std::map<std::string, std::string>;

// The text is split on whitespace only, with no shell quoting undone, so this suits only recorded
// commands whose words need no quotes.
std::vector<std::string> words_of(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// Puts a 24x16 frame at two samples ahead of the case's own flags, so every render in these tests
// stays small and fast.
std::vector<std::string> small(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--width", "24", "--height", "16", "--spp", "2"});
    return arguments;
}

} // namespace

// frame holds the attributes every case must record. lens holds those added whenever the case does
// not record kelmora:lens, that is, whenever the lens plugin is used.
TEST(RecordedSettings, EveryImageRecordsWhatDecidesItsPixels) {
    const Attributes frame{{"kelmora:renderer", "kelmora-render 1.0.0"},
                           {"kelmora:width", "24"},
                           {"kelmora:height", "16"},
                           {"kelmora:spp", "2"},
                           {"kelmora:up", "0,1,0"},
                           {"kelmora:focal", "1"},
                           {"kelmora:aperture", "3"}};
    const Attributes lens{{"kelmora:plugin", "kelmora.so"},
                          {"kelmora:shader", "kelmora"},
                          {"kelmora:plugin_version", "1"}};
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        Attributes expected;
        std::vector<std::string> absent;
    };
    // In the first case, scale_y is recorded as 1 without being given, --clip-value is recorded as
    // clip_outside, and --scale-z and --eye join their negative values with '='. In the sweep
    // case, 0.25:1:4 spreads four amounts evenly, (1 - 0.25) / 3 = 0.25 apart, giving
    // 0.25,0.5,0.75,1.
    const std::vector<Case> cases{
        {"lens flags as sent",
         {"--amount", "0.3", "--scale-x", "1.5", "--scale-z", "-2", "--clip-value", "7", "--eye",
          "-1,1.6,7"},
         {{"kelmora:amount", "0.3"},
          {"kelmora:scale_x", "1.5"},
          {"kelmora:scale_y", "1"},
          {"kelmora:scale_z", "-2"},
          {"kelmora:clip_outside", "7"},
          {"kelmora:eye", "-1,1.6,7"},
          {"kelmora:look_at", "0,1.4,-4"},
          {"kelmora:scene", "(built-in)"},
          {"kelmora:command",
           "kelmora-render --shader kelmora --width 24 --height 16 --spp 2 --eye=-1,1.6,7 "
           "--look-at 0,1.4,-4 --up 0,1,0 --focal 1 --aperture 3 --amount 0.3 --scale-x 1.5 "
           "--scale-y 1 --scale-z=-2 --clip-value 7"}},
         {"kelmora:lens", "kelmora:compare", "kelmora:sweep_amount", "kelmora:scene_sha256"}},
        {"no lens",
         {"--no-lens"},
         {{"kelmora:lens", "none"}},
         {"kelmora:amount", "kelmora:plugin", "kelmora:plugin_version", "kelmora:clip_outside"}},
        {"comparison sheet",
         {"--compare", "--amount", "0.5", "--no-clip"},
         {{"kelmora:compare", "the pinhole beside the lens"},
          {"kelmora:amount", "0.5"},
          {"kelmora:clip_outside", "0"}},
         {"kelmora:lens"}},
        {"circle fit", {"--fit", "circle"}, {{"kelmora:fit", "circle"}}, {"kelmora:lens"}},
        {"sweep sheet",
         {"--sweep-amount", "0.25:1:4"},
         {{"kelmora:sweep_amount", "0.25:1:4"}, {"kelmora:panel_amounts", "0.25,0.5,0.75,1"}},
         {"kelmora:amount", "kelmora:compare"}},
        {"scene file, framed",
         {"--scene", scenes + "/quad.obj"},
         {{"kelmora:scene", scenes + "/quad.obj"},
          {"kelmora:scene_sha256",
           "caea2201b6b4bc77de367c3543f5f7169fce69081e93ef2d0c021f0fd04d8ef7"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::vector<std::string> arguments = small(c.flags);
        // --threads and --out come last, and the checks below require that neither one reaches the
        // recorded command.
        arguments.insert(arguments.end(), {"--threads", "2", "--out", folder.file("image.exr")});
        const ProgramResult result = render(arguments);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const Attributes recorded = kelmora_attributes(folder.file("image.exr"));
        Attributes expected = frame;
        // Only the no-lens case records kelmora:lens, so it is the only case that leaves out the
        // plugin attributes.
        if (c.expected.count("kelmora:lens") == 0) {
            expected.insert(lens.begin(), lens.end());
        }
        // std::map::insert keeps an entry that is already there, so a case can add names but
        // cannot replace a value taken from frame.
        expected.insert(c.expected.begin(), c.expected.end());
        for (const auto& [name, value] : expected) {
            // A name that was not recorded compares as "(missing)", so the failure shows the name
            // and the expected value instead of throwing from at().
            EXPECT_EQ(recorded.count(name) ? recorded.at(name) : "(missing)", value) << name;
        }
        for (const std::string& name : c.absent) {
            EXPECT_EQ(recorded.count(name), 0u) << name;
        }
        // Where the file goes and how many threads made it change no pixel.
        const std::string command =
            recorded.count("kelmora:command") ? recorded.at("kelmora:command") : "";
        EXPECT_EQ(command.find("--out"), std::string::npos) << command;
        EXPECT_EQ(command.find("--threads"), std::string::npos) << command;
    }
}

// The command records the camera as placed, so a framed view renders again
// without framing, and every float reads back as the one sent.
TEST(RecordedSettings, TheRecordedCommandRendersTheSameFile) {
    // The cases cover a framed scene file, a sweep sheet with odd camera floats and no clipping,
    // and a pinhole render.
    const std::vector<std::vector<std::string>> renders{
        {"--scene", scenes + "/quad.obj", "--amount", "0.1", "--scale-y", "1.1"},
        {"--sweep-amount", "0.1:0.7:3", "--focal", "1.3", "--up", "0.1,1,0", "--no-clip"},
        {"--no-lens", "--aperture", "2.2"},
    };
    for (const std::vector<std::string>& flags : renders) {
        SCOPED_TRACE(testing::PrintToString(flags));
        ScratchFolder folder;
        std::vector<std::string> first = small(flags);
        first.insert(first.end(), {"--out", folder.file("first.png")});
        ASSERT_EQ(render(first).exit_code, 0);
        const Attributes recorded = kelmora_attributes(folder.file("first.png"));
        // The first word is the program name, which render does not take, so it is checked and
        // then dropped before the new --out is appended.
        std::vector<std::string> again = words_of(recorded.at("kelmora:command"));
        ASSERT_EQ(again.front(), "kelmora-render");
        again.erase(again.begin());
        again.insert(again.end(), {"--out", folder.file("again.png")});
        const ProgramResult result = render(again);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // The two PNG files are compared byte for byte, so a float that did not read back as sent,
        // or a camera framed again differently, shows up as a failure.
        EXPECT_TRUE(file_bytes(folder.file("first.png")) == file_bytes(folder.file("again.png")));
    }
}
