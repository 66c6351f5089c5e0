// The frame number in --out: where the run of '#' is looked for, how the
// number is padded, and the paths a range refuses.
#include "shot/frame_path.h"

#include <gtest/gtest.h>

#include <string>

using namespace krender;

namespace {

// A pattern, a frame number, and the exact path path_for_frame must build from them.
struct FramedPath {
    const char* pattern;
    int frame;
    const char* path;
};

struct RefusedPath {
    const char* path;
    const char* frames;
    const char* says; // "" for a path the range accepts
};

// Parses the range first, so a text that parse_frame_range refuses would throw here instead of
// giving a problem; every case below uses a valid range.
std::string problem_of(const std::string& path, const std::string& frames) {
    return frame_path_problem(path, parse_frame_range(frames));
}

} // namespace

TEST(FramePath, ReplacesTheFileNamesRunOfHashes) {
    // Only the run of '#' in the file name is replaced, so the '#' in "renders/v#2/" is kept as it
    // is. The number is padded with zeros to the run's width, and a longer number is written in
    // full: 123456 in "####" gives "shot.123456.exr". A file name with no run comes back
    // unchanged.
    const FramedPath cases[] = {
        {"shot.####.exr", 7, "shot.0007.exr"},
        {"shot.####.exr", 0, "shot.0000.exr"},
        {"shot.####.exr", 1234, "shot.1234.exr"},
        {"shot.####.exr", 123456, "shot.123456.exr"},
        {"shot.#.png", 5, "shot.5.png"},
        {"#####.exr", 42, "00042.exr"},
        {"renders/v#2/shot_###.exr", 9, "renders/v#2/shot_009.exr"},
        {"/a/#/b.####.tif", 12, "/a/#/b.0012.tif"},
        {"shot.exr", 7, "shot.exr"},
        {"v#1/shot.exr", 7, "v#1/shot.exr"},
    };
    for (const FramedPath& framed : cases) {
        SCOPED_TRACE(framed.pattern);
        EXPECT_EQ(path_for_frame(framed.pattern, framed.frame), framed.path);
    }
}

TEST(FramePath, LooksForThePatternInTheFileNameOnly) {
    EXPECT_TRUE(has_frame_pattern("shot.####.exr"));
    EXPECT_TRUE(has_frame_pattern("out/#.png"));
    EXPECT_FALSE(has_frame_pattern("shot.exr"));
    // The only '#' is in a directory, so it does not count.
    EXPECT_FALSE(has_frame_pattern("take#3/shot.exr"));
    EXPECT_FALSE(has_frame_pattern(""));
}

TEST(FramePath, ARangeNeedsOneRunWideEnoughForItsLastFrame) {
    // A worked width: "1-100:50" renders frames 1 and 51, so two digits are enough. "1-100:33"
    // renders 1, 34, 67 and 100, and 100 needs three.
    const RefusedPath cases[] = {
        {"shot.####.exr", "1-48", ""},
        {"shot.####.exr", "9999", ""},
        {"shot.#.exr", "0-9", ""},
        // The last frame rendered, not the end given, decides the width.
        {"shot.##.exr", "1-100:50", ""},
        {"shot.##.exr", "1-100:33", "frame 100 needs 3: write at least ###"},
        {"shot.####.exr", "9990-10010", "leaves 4 digits for the frame number, but frame 10010"},
        {"shot.exr", "1-4", "has no '#' in its file name"},
        {"shot.exr", "7", "has no '#' in its file name"},
        {"take#2/shot.exr", "1-4", "has no '#' in its file name"},
        {"shot.##.v##.exr", "1-4", "has 2 runs of '#' in its file name"},
        {"#.#.#.exr", "1", "has 3 runs of '#'"},
    };
    for (const RefusedPath& refused : cases) {
        SCOPED_TRACE(std::string(refused.path) + " " + refused.frames);
        const std::string problem = problem_of(refused.path, refused.frames);
        // An empty expected text means the range is accepted, so the problem must be empty too.
        if (*refused.says == '\0') {
            EXPECT_EQ(problem, "");
            continue;
        }
        // A substring match, so each case gives only the part of the message it depends on.
        EXPECT_NE(problem.find(refused.says), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
}
