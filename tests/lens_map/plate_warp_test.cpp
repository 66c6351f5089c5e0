// Warping an image through the lens: what it keeps of the image, where its
// field of view comes from, and the images it refuses, leaving no file.
#include "common/errors.h"
#include "lens_map/plate_warp.h"
#include "lens_map_fixture.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

namespace {

krender::WarpRequest warp_request(const std::string& image, const std::string& out) {
    krender::WarpRequest request;
    request.lens = {kelmora_shader(), {0.75f, 1.0f, 1.0f, 1.0f, 1}};
    request.image = image;
    request.out = out;
    return request;
}

// A gradient image of the given channels and type, written with oiiotool.
void make_image(const std::string& path, int channels, const char* type) {
    const std::string size = "32x24";
    const ProgramResult result =
        run_program(KELMORA_OIIOTOOL, {"--pattern",
                                       "fill:topleft=0,0,0,1:topright=1,0,0,1:bottomleft=0,1,0,1:"
                                       "bottomright=1,1,1,1",
                                       size, "4", "--ch",
                                       channels == 4   ? "R,G,B,A"
                                       : channels == 3 ? "R,G,B"
                                                       : "R",
                                       "-d", type, "-o", path});
    ASSERT_EQ(0, result.exit_code) << result.err;
}

struct KeptCase {
    const char* name;
    const char* image; // file name, whose extension picks the format
    int channels;
    const char* type;
    const char* out;
    int out_channels;
    OIIO::TypeDesc out_type;
};

const KeptCase kept_cases[] = {
    {"png_rgb8_gains_alpha", "in.png", 3, "uint8", "out.png", 4, OIIO::TypeDesc::UINT8},
    {"png_rgba16", "in.png", 4, "uint16", "out.png", 4, OIIO::TypeDesc::UINT16},
    {"exr_float_rgba", "in.exr", 4, "float", "out.exr", 4, OIIO::TypeDesc::FLOAT},
    {"exr_half_grey", "in.exr", 1, "half", "out.exr", 2, OIIO::TypeDesc::HALF},
    {"tif_float_to_png16", "in.tif", 3, "float", "out.png", 4, OIIO::TypeDesc::UINT16},
    {"jpg_to_jpg_over_black", "in.jpg", 3, "uint8", "out.jpg", 3, OIIO::TypeDesc::UINT8},
    {"exr_float_to_tif", "in.exr", 3, "float", "out.tif", 4, OIIO::TypeDesc::FLOAT},
};

class WarpKeeps : public testing::TestWithParam<KeptCase> {};

TEST_P(WarpKeeps, ChannelsAndTypeWithAlphaOutsideTheLens) {
    const KeptCase& c = GetParam();
    ScratchFolder folder;
    make_image(folder.file(c.image), c.channels, c.type);
    const krender::WarpRequest request = warp_request(folder.file(c.image), folder.file(c.out));
    const krender::WarpSummary summary = krender::warp_plate(request);
    EXPECT_EQ(32, summary.width);
    EXPECT_EQ(24, summary.height);
    const Pixels out = read_pixels(request.out);
    EXPECT_EQ(c.out_channels, out.channels);
    EXPECT_EQ(c.out_type, out.stored);
    // The corner lies outside the lens's ellipse: transparent, or black in a JPEG.
    for (int channel = 0; channel < out.channels; ++channel) {
        EXPECT_NEAR(0.0f, out.at(0, 0)[channel], 0.02f) << channel;
    }
    // The centre shows the plate's centre, opaque.
    if (c.out_channels == 4) {
        EXPECT_NEAR(1.0f, out.at(16, 12)[3], 1e-3f);
    }
    EXPECT_GT(out.at(16, 12)[0], 0.2f);
    EXPECT_EQ(2u, folder.entries().size()); // the image and the output, nothing else
}

INSTANTIATE_TEST_SUITE_P(Images, WarpKeeps, testing::ValuesIn(kept_cases),
                         [](const testing::TestParamInfo<KeptCase>& param) {
                             return std::string(param.param.name);
                         });

// An output size keeps the image's aspect ratio; another is refused.
TEST(Warp, OutputSizeIsTheImagesUnlessGiven) {
    ScratchFolder folder;
    make_image(folder.file("in.png"), 3, "uint8");
    krender::WarpRequest request = warp_request(folder.file("in.png"), folder.file("out.png"));
    request.width = 64;
    request.height = 48;
    EXPECT_EQ(64, krender::warp_plate(request).width);
    EXPECT_EQ(48, read_pixels(request.out).height);
    request.out = folder.file("other.png");
    request.height = 64;
    EXPECT_THROW(krender::warp_plate(request), krender::UsageError);
    EXPECT_FALSE(std::filesystem::exists(request.out));
}

// 35mm-equivalent focals keep the diagonal: a 3:2 image at 50 mm sees what a
// 36 x 24 frame sees through 50 mm; other shapes keep the same diagonal.
TEST(Warp, ThirtyFiveMillimetreFocalKeepsTheDiagonal) {
    struct Case {
        int width, height;
        double focal_35mm, aperture;
    };
    const Case cases[] = {
        {3000, 2000, 50.0, 36.0},
        {1000, 1000, 24.0, krender::diagonal_35mm / std::sqrt(2.0)},
        {1920, 1080, 35.0, krender::diagonal_35mm * 1920 / std::hypot(1920, 1080)}};
    for (const Case& c : cases) {
        const krender::CameraSettings optics =
            krender::optics_for_35mm({}, c.focal_35mm, c.width, c.height);
        EXPECT_FLOAT_EQ(static_cast<float>(c.focal_35mm), optics.focal);
        EXPECT_NEAR(c.aperture, optics.aperture, 1e-4);
    }
}

// Where the field of view comes from, first to last.
TEST(Warp, FieldOfViewFromTheFlagsThenExifThenTheRecordedCamera) {
    ScratchFolder folder;
    const std::string photo = folder.file("photo.jpg");
    make_image(photo, 3, "uint8");
    ASSERT_EQ(0, run_program(KELMORA_OIIOTOOL,
                             {photo, "--attrib", "Exif:FocalLengthIn35mmFilm", "28", "-o", photo})
                     .exit_code);
    const std::string plain = folder.file("plain.png");
    make_image(plain, 3, "uint8");
    struct Case {
        std::string image;
        double focal_35mm;
        bool optics_given;
        const char* source;
        float focal;
    };
    const Case cases[] = {
        {photo, 0.0, false, "Exif 35mm-equivalent focal 28 mm", 28.0f},
        {photo, 50.0, false, "35mm-equivalent focal 50 mm as given", 50.0f},
        {photo, 0.0, true, "aperture and focal as given", 2.0f},
        {plain, 0.0, false, "default aperture and focal", 1.0f},
    };
    for (const Case& c : cases) {
        krender::WarpRequest request = warp_request(c.image, folder.file("out.png"));
        request.focal_35mm = c.focal_35mm;
        request.camera_optics_given = c.optics_given;
        request.camera.focal = c.optics_given ? 2.0f : 1.0f;
        const krender::WarpSummary summary = krender::warp_plate(request);
        EXPECT_EQ(c.source, summary.optics_source);
        EXPECT_FLOAT_EQ(c.focal, summary.focal);
    }
}

// A lens pixel near the ellipse's left and right edges spans several plate
// pixels across: warped from a plate of one-pixel vertical stripes, it shows
// their average (0.5), where a single lookup would show one stripe or the
// other.
TEST(Warp, AveragesWhereTheLensSqueezesThePlate) {
    ScratchFolder folder;
    const std::string stripes = folder.file("stripes.exr");
    const int width = 256, height = 192;
    OIIO::ImageBuf plate(OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::FLOAT));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float value = x % 2 == 0 ? 1.0f : 0.0f;
            const float colour[3] = {value, value, value};
            plate.setpixel(x, y, colour);
        }
    }
    ASSERT_TRUE(plate.write(stripes));
    krender::WarpRequest request = warp_request(stripes, folder.file("out.exr"));
    request.lens.params.amount = 1.0f;
    krender::warp_plate(request);
    const Pixels out = read_pixels(request.out);
    const krender::StMap map = krender::forward_map(request.lens, {}, width, height);
    std::size_t squeezed = 0;
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            if (!map.holds(x - 1, y) || !map.holds(x + 1, y) || !map.holds(x, y)) {
                continue;
            }
            const double across =
                std::fabs(static_cast<double>(map.at(x + 1, y)[0] - map.at(x - 1, y)[0])) / 2.0 *
                width;
            if (across < 3.0) {
                continue;
            }
            ++squeezed;
            EXPECT_NEAR(0.5, out.at(x, y)[0], 0.2) << x << "," << y;
        }
    }
    EXPECT_GT(squeezed, 100u);
}

struct BadImage {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> make; // nothing: the file is missing
    std::size_t memory_limit;
    const char* says;
};

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

const BadImage bad_images[] = {
    {"missing", "none.png", nullptr, krender::default_warp_memory, "no such file"},
    {"empty", "empty.png", [](const std::string& p) { write_bytes(p, ""); },
     krender::default_warp_memory, "empty"},
    {"not_an_image", "text.png", [](const std::string& p) { write_bytes(p, "not an image\n"); },
     krender::default_warp_memory, "cannot read"},
    {"truncated", "cut.png",
     [](const std::string& p) {
         make_image(p, 3, "uint8");
         std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
     },
     krender::default_warp_memory, "cannot read"},
    {"deep", "deep.exr",
     [](const std::string& p) {
         ASSERT_EQ(
             0, run_program(KELMORA_OIIOTOOL, {"--pattern", "constant:color=1,0,0,1,1", "8x8", "5",
                                               "--chnames", "R,G,B,A,Z", "--deepen", "-o", p})
                    .exit_code);
     },
     krender::default_warp_memory, "deep"},
    {"too_large", "large.png", [](const std::string& p) { make_image(p, 3, "uint8"); }, 4096,
     "MiB allowed"},
    {"a_folder", "folder.png", [](const std::string& p) { std::filesystem::create_directory(p); },
     krender::default_warp_memory, "not a file"},
};

class WarpRefuses : public testing::TestWithParam<BadImage> {};

TEST_P(WarpRefuses, WithOneLineAndNoFile) {
    const BadImage& bad = GetParam();
    ScratchFolder folder;
    const std::string image = folder.file(bad.file);
    if (bad.make) {
        bad.make(image);
    }
    const auto before = folder.entries();
    krender::WarpRequest request = warp_request(image, folder.file("out.png"));
    request.memory_limit = bad.memory_limit;
    try {
        krender::warp_plate(request);
        FAIL() << "warped " << bad.file;
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(std::string::npos, message.find(image)) << message;
        EXPECT_NE(std::string::npos, message.find(bad.says)) << message;
        EXPECT_EQ(std::string::npos, message.find('\n')) << message;
    }
    EXPECT_EQ(before, folder.entries());
}

INSTANTIATE_TEST_SUITE_P(Images, WarpRefuses, testing::ValuesIn(bad_images),
                         [](const testing::TestParamInfo<BadImage>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
