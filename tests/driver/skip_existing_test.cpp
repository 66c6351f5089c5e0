// --skip-existing: a frame counts as done only when its file reads to the
// last pixel; a cut-short file, a temporary file left by a killed task, an
// empty file or a folder leave the frame to render.
#include "driver/skip_existing.h"

#include "shot/frame_path.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace krender;
namespace fs = std::filesystem;

namespace {

class SkipExisting : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelmora-shot-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string file(const std::string& name) const { return (folder_ / name).string(); }

    // A small image with a gradient, so that its pixel data does not
    // compress to nothing.
    void write_image(const std::string& path) const {
        const int width = 64, height = 48, channels = 4;
        std::vector<float> pixels(static_cast<std::size_t>(width * height * channels));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f;
        }
        const OIIO::ImageSpec spec(width, height, channels, OIIO::TypeDesc::HALF);
        auto output = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(output && output->open(path, spec));
        ASSERT_TRUE(output->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
        ASSERT_TRUE(output->close());
    }

    // A copy of `from` cut to `size` bytes, as a copy that stopped part-way.
    void write_cut_copy(const std::string& from, const std::string& to, std::uintmax_t size) const {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::resize_file(to, size);
    }

    fs::path folder_;
};

struct Cut {
    const char* extension;
    double kept; // share of the bytes kept
};

} // namespace

TEST_F(SkipExisting, AFileCutShortIsNotAnImage) {
    const Cut cases[] = {{".exr", 0.5}, {".exr", 0.9}, {".exr", 0.05}, {".png", 0.5},
                         {".png", 0.9}, {".tif", 0.5}, {".tif", 0.9}};
    for (const Cut& cut : cases) {
        SCOPED_TRACE(std::string(cut.extension) + " " + std::to_string(cut.kept));
        const std::string whole = file(std::string("whole") + cut.extension);
        const std::string cut_short = file(std::string("cut") + cut.extension);
        write_image(whole);
        const auto size = fs::file_size(whole);
        write_cut_copy(whole, cut_short,
                       static_cast<std::uintmax_t>(static_cast<double>(size) * cut.kept));
        EXPECT_TRUE(is_complete_image(whole));
        EXPECT_FALSE(is_complete_image(cut_short));
    }
    std::ofstream(file("empty.exr")).flush();
    std::ofstream(file("text.exr")) << "not an image\n";
    fs::create_directory(file("folder.exr"));
    for (const char* name : {"empty.exr", "text.exr", "folder.exr", "missing.exr"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(is_complete_image(file(name)));
    }
}

// Frames 1 to 6 of a shot after a killed task: 1 and 4 whole, 2 cut short,
// 3 only a temporary file of the writer killed part-way, 5 missing, 6 an
// empty file.
TEST_F(SkipExisting, RendersEveryFrameWithoutAWholeFile) {
    const std::string out = file("shot.####.exr");
    write_image(path_for_frame(out, 1));
    write_image(path_for_frame(out, 4));
    write_image(file("whole.exr"));
    write_cut_copy(file("whole.exr"), path_for_frame(out, 2), fs::file_size(file("whole.exr")) / 2);
    write_cut_copy(file("whole.exr"), file(".shot.0003.exr.tmp-4242"), 100);
    std::ofstream(path_for_frame(out, 6)).flush();

    const FrameRange range = parse_frame_range("1-6");
    const FrameWork skipping = frames_to_render(range, out, true);
    EXPECT_EQ(skipping.render, (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(skipping.skip, (std::vector<int>{0, 3}));

    const FrameWork every = frames_to_render(range, out, false);
    EXPECT_EQ(every.render, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(every.skip.empty());
}
