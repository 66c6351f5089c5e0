// kelmora-render's renders on several threads, end to end. These run under
// the label "threads", which the tsan preset runs: there kelmora-render and
// the plug-in it loads are built with ThreadSanitizer, and a report fails the
// render it came from.
#include "render_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool same_image(const Pixels& a, const Pixels& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels &&
           a.values == b.values;
}

} // namespace

// A frame, and a sheet whose later panels meet render threads already
// running from the first.
TEST(RenderImage, ThreadCountDoesNotChangeABit) {
    const std::vector<std::vector<std::string>> renders{
        // Not a multiple of the tile size, and a sample count with no square root.
        {"--width", "45", "--height", "37", "--spp", "3"},
        {"--width", "70", "--height", "50", "--spp", "2", "--sweep-amount", "0.5:1:3"},
    };
    for (const std::vector<std::string>& frame : renders) {
        SCOPED_TRACE(testing::PrintToString(frame));
        ScratchFolder folder;
        std::vector<std::string> one = frame, several = frame;
        one.insert(one.end(), {"--threads", "1"});
        several.insert(several.end(), {"--threads", "3"});
        const Pixels serial = render_exr(folder, one);
        const Pixels parallel = render_exr(folder, several);
        ASSERT_EQ(serial.values.size(), parallel.values.size());
        EXPECT_EQ(std::memcmp(serial.values.data(), parallel.values.data(),
                              serial.values.size() * sizeof(float)),
                  0);
    }
}

// Uneven regions (not on tile boundaries), rendered with different thread
// counts, then merged: the same bits as one render of the frame, and the
// same bytes in the file.
TEST(RenderRegion, RegionsMergeIntoTheWholeFrameBitForBit) {
    struct Part {
        const char* region;
        const char* threads;
        int width, height;
    };
    const Part parts[] = {
        {"0,0,23,37", "1", 23, 37}, {"23,0,45,19", "2", 22, 19}, {"23,19,45,37", "3", 22, 18}};
    for (const FileFormat& format : file_formats) {
        SCOPED_TRACE(format.name);
        const std::string extension = format.extension;
        ScratchFolder folder;
        std::vector<std::string> frame{"--width", "45", "--height", "37", "--spp", "3"};
        frame.insert(frame.end(), format.flags.begin(), format.flags.end());
        const std::string whole_file = folder.file("whole" + extension);
        const std::string merged_file = folder.file("merged" + extension);
        std::vector<std::string> whole = frame;
        whole.insert(whole.end(), {"--out", whole_file});
        ASSERT_EQ(render(whole).exit_code, 0);
        std::vector<std::string> merge{"--merge", "--out", merged_file};
        for (const Part& part : parts) {
            const std::string out = folder.file(std::string("part-") + part.threads + extension);
            std::vector<std::string> arguments = frame;
            arguments.insert(arguments.end(),
                             {"--region", part.region, "--threads", part.threads, "--out", out});
            const ProgramResult result = render(arguments);
            ASSERT_EQ(result.exit_code, 0) << result.err;
            const Pixels piece = read_pixels(out);
            EXPECT_EQ(piece.width, part.width);
            EXPECT_EQ(piece.height, part.height);
            merge.push_back(out);
        }
        const ProgramResult merged = render(merge);
        ASSERT_EQ(merged.exit_code, 0) << merged.err;
        EXPECT_TRUE(same_image(read_pixels(merged_file), read_pixels(whole_file)));
        EXPECT_TRUE(file_bytes(merged_file) == file_bytes(whole_file));
        // The settings the pieces share, carried into the frame.
        const auto settings = kelmora_attributes(merged_file);
        EXPECT_EQ(settings.at("kelmora:spp"), "3");
        EXPECT_EQ(settings.at("kelmora:command"),
                  kelmora_attributes(whole_file).at("kelmora:command"));
    }
}

// Eye rays traced one by one and traced in groups on fibers: the same bits,
// whatever the thread count, and when the frame is rendered as regions that
// cut groups apart (45 pixels x 3 samples is no multiple of 16) and merged.
TEST(RenderRayGroup, GroupSizeDoesNotChangeABit) {
    ScratchFolder folder;
    const std::vector<std::string> frame{"--width", "45", "--height", "37", "--spp", "3"};
    const auto render_with = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = frame;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return render_exr(folder, arguments);
    };
    const Pixels reference = render_with({"--ray-group", "1", "--threads", "1"});
    const std::vector<std::vector<std::string>> renders{
        {"--ray-group", "16", "--threads", "1"},
        {"--ray-group", "16", "--threads", "3"},
        {"--ray-group", "5", "--threads", "2"},
        {"--ray-group", "1", "--threads", "3"},
    };
    for (const std::vector<std::string>& extra : renders) {
        SCOPED_TRACE(testing::PrintToString(extra));
        EXPECT_TRUE(same_image(render_with(extra), reference));
    }

    const std::string merged_file = folder.file("merged.exr");
    std::vector<std::string> merge{"--merge", "--out", merged_file};
    const char* regions[] = {"0,0,23,37", "23,0,45,19", "23,19,45,37"};
    for (const char* region : regions) {
        const std::string out = folder.file(std::string("part-") + region + ".exr");
        std::vector<std::string> arguments = frame;
        arguments.insert(arguments.end(), {"--region", region, "--ray-group", "16", "--threads",
                                           "2", "--exr-float", "--out", out});
        const ProgramResult result = render(arguments);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        merge.push_back(out);
    }
    const ProgramResult merged = render(merge);
    ASSERT_EQ(merged.exit_code, 0) << merged.err;
    EXPECT_TRUE(same_image(read_pixels(merged_file), reference));
}
