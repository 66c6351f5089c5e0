// The settings record in-process: comparing two records, the command line
// made from one, and the scene file's digest.
#include "common/sha256.h"
#include "image/settings.h"
#include "job/recorded_settings.h"
#include "render_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

using krender::ImageSettings;
using krender::SettingDifference;

// Each case compares base with another record; when they differ, first_difference fills found with
// the setting's name and both values, and "(none)" stands for the side that lacks the setting. The
// expected names fix which setting counts as first when several differ: amount rather than spp,
// and renderer when the second record is empty.
TEST(ImageSettings, FirstDifferenceNamesTheFirstSettingThatDiffers) {
    const ImageSettings base{{"renderer", "r"}, {"amount", "0.75"}, {"spp", "4"}};
    struct Case {
        const char* name;
        ImageSettings other;
        bool differ;
        SettingDifference expected;
    };
    const std::vector<Case> cases{
        {"the same", base, false, {}},
        {"the same, in another order",
         {{"spp", "4"}, {"renderer", "r"}, {"amount", "0.75"}},
         false,
         {}},
        {"two values differ",
         {{"renderer", "r"}, {"amount", "0.5"}, {"spp", "8"}},
         true,
         {"amount", "0.75", "0.5"}},
        {"the second lacks one",
         {{"renderer", "r"}, {"amount", "0.75"}},
         true,
         {"spp", "4", "(none)"}},
        {"the second has one more",
         {{"renderer", "r"}, {"amount", "0.75"}, {"spp", "4"}, {"lens", "none"}},
         true,
         {"lens", "(none)", "none"}},
        {"the second has none", {}, true, {"renderer", "r", "(none)"}},
    };
    // An ASSERT failure returns from the whole test, so a wrong yes-or-no answer skips the
    // remaining cases instead of checking a stale found.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingDifference found;
        ASSERT_EQ(krender::first_difference(base, c.other, found), c.differ);
        // found is read only when a difference is expected, since its contents after equal records
        // are not pinned down.
        if (c.differ) {
            EXPECT_EQ(found.name, c.expected.name);
            EXPECT_EQ(found.first_value, c.expected.first_value);
            EXPECT_EQ(found.second_value, c.expected.second_value);
        }
    }
}

// Words a shell would split or expand are quoted; a value that starts with a
// minus sign joins its flag with '='; settings without a flag stay out.
TEST(ImageSettings, TheCommandIsOneAShellReadsAsMeant) {
    // The scene value holds an apostrophe and $HOME, so it must be single-quoted, with '\''
    // closing the quote, escaping the apostrophe and reopening it. The values of eye and amount
    // start with '-', so they join their flags with '='. The renderer value supplies only the
    // leading program word, and scene_sha256 has no flag at all.
    const ImageSettings settings{{"renderer", "kelmora-render 1.0.0"},
                                 {"scene", "my scene's $HOME.obj"},
                                 {"scene_sha256", "00"},
                                 {"width", "8"},
                                 {"eye", "-1,2,3"},
                                 {"amount", "-0.5"},
                                 {"lens", "none"},
                                 {"compare", "the pinhole beside the lens"}};
    EXPECT_EQ(krender::command_for(settings),
              "kelmora-render --scene 'my scene'\\''s $HOME.obj' --width 8 --eye=-1,2,3 "
              "--amount=-0.5 --no-lens --compare");
    // A scene of "(built-in)" yields no --scene flag, so only spp is left after the program word.
    EXPECT_EQ(krender::command_for({{"scene", "(built-in)"}, {"spp", "1"}}),
              "kelmora-render --spp 1");
}

TEST(ImageSettings, Sha256OfAFilesBytes) {
    ScratchFolder folder;
    const struct {
        const char* bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The temporary stream is destroyed at the end of this statement, which closes it and
        // flushes the bytes before file_sha256 opens the file.
        std::ofstream(folder.file("bytes"), std::ios::binary) << c.bytes;
        EXPECT_EQ(krender::file_sha256(folder.file("bytes")), c.digest);
    }
    // The message must be exactly the path followed by the fixed text; ADD_FAILURE is reached only
    // if no exception is thrown.
    try {
        krender::file_sha256(folder.file("missing"));
        ADD_FAILURE() << "a missing file was digested";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  folder.file("missing") + ": cannot be read to record its SHA-256");
    }
    // An empty file name must also fail with runtime_error rather than produce a digest.
    EXPECT_THROW(krender::file_sha256(folder.file("")), std::runtime_error);
}
