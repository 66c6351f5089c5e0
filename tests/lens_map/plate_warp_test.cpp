// Warping an image through the lens: what it keeps of the image, where its
// field of view comes from, and the images it refuses, leaving no file.
#include "common/errors.h"
#include "image/write_image.h"
#include "job/frame_job.h"
#include "lens_map/plate_warp.h"
#include "lens_map_fixture.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <ostream>
#include <variant>

namespace {

// A warp as the command line asks for it: the image, the output, and the
// settings that decide the lens image's size and optics.
struct WarpRequest {
    // The values here count as set by the user only once give() marks their bits.
    krender::Settings settings;
    std::string image, out;
    // The tests that refuse an image lower this limit to force a refusal.
    std::size_t memory_limit = krender::default_warp_memory;
};

WarpRequest warp_request(const std::string& image, const std::string& out) {
    WarpRequest request;
    request.image = image;
    request.out = out;
    return request;
}

// A value written into settings without this bit is not treated as given. The size and focal tests
// rely on that.
void give(krender::Settings& settings, krender::ParamId id) {
    settings.given.set(static_cast<std::size_t>(id));
}

struct Warped {
    krender::WarpFrame frame;
    krender::WarpedPlate plate;
};

// The warp carried out as kelmora-render carries it out: the plate's header
// read, the frame's job resolved, the plate warped and written.
Warped warp_to_file(const WarpRequest& request) {
    // The settings are copied so the request stays unchanged, which lets a test change one field
    // and warp again.
    krender::Settings settings = request.settings;
    settings.warp = request.image;
    settings.out = request.out;
    // header is passed to warp_job by pointer, so it must stay alive until the warp is done, which
    // it does here.
    const krender::ImageFileInfo header = krender::read_plate_header(request.image);
    krender::FrameInputs inputs;
    inputs.plate = &header;
    // std::get throws std::bad_variant_access if the job holds anything other than a WarpFrame.
    const krender::FrameJob job = krender::warp_job(settings, 1, false, inputs);
    const krender::WarpFrame& frame = std::get<krender::WarpFrame>(job.pixels);
    krender::PlateWarp warp;
    warp.image = frame.image;
    warp.header = &frame.plate;
    warp.lens = {kelmora_shader(), frame.lens};
    warp.camera = frame.camera;
    warp.width = frame.width;
    warp.height = frame.height;
    warp.output_format = job.target.format;
    warp.memory_limit = request.memory_limit;
    // The plate is warped fully before anything is written, so a throw from warp_plate leaves no
    // output file behind.
    Warped warped{frame, krender::warp_plate(warp)};
    krender::write_float_image(warped.plate.lens, krender::prepare_output(job.target), job.header);
    return warped;
}

// A gradient image of the given channels and type, written with oiiotool.
void make_image(const std::string& path, int channels, const char* type) {
    // This makes a 32x24 gradient: black top-left, red top-right, green bottom-left, white
    // bottom-right, with alpha 1. Then --ch keeps RGBA, RGB or only R, and -d sets the stored
    // type.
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
    // An ASSERT in a void helper returns only from this helper, so the calling test goes on
    // running.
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

// The case's name in test listings, instead of its bytes.
void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

// A 3-channel PNG gains alpha, so 4 channels come out. A one-channel half EXR comes out with 2. A
// JPEG stays at 3 and shows black outside the lens. A float TIFF written as PNG comes out 16-bit.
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
    const WarpRequest request = warp_request(folder.file(c.image), folder.file(c.out));
    const Warped warped = warp_to_file(request);
    // With no size given, the frame takes the image's own 32x24.
    EXPECT_EQ(32, warped.frame.width);
    EXPECT_EQ(24, warped.frame.height);
    const Pixels out = read_pixels(request.out);
    EXPECT_EQ(c.out_channels, out.channels);
    EXPECT_EQ(c.out_type, out.stored);
    // The corner lies outside the lens's ellipse: transparent, or black in a JPEG.
    for (int channel = 0; channel < out.channels; ++channel) {
        // The 0.02 tolerance lets JPEG's lossy black still pass.
        EXPECT_NEAR(0.0f, out.at(0, 0)[channel], 0.02f) << channel;
    }
    // The centre shows the plate's centre, opaque.
    if (c.out_channels == 4) {
        EXPECT_NEAR(1.0f, out.at(16, 12)[3], 1e-3f);
    }
    // The gradient's red rises to 1 from left to right, so the centre holds about half red.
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
    WarpRequest request = warp_request(folder.file("in.png"), folder.file("out.png"));
    // 64x48 is twice 32x24, keeping the same 4:3 ratio.
    request.settings.width = 64;
    request.settings.height = 48;
    give(request.settings, krender::ParamId::width);
    give(request.settings, krender::ParamId::height);
    EXPECT_EQ(64, warp_to_file(request).frame.width);
    EXPECT_EQ(48, read_pixels(request.out).height);
    // A fresh output path keeps the first warp's file from satisfying the check below.
    request.out = folder.file("other.png");
    // 64x64 breaks the 4:3 ratio, so the warp must throw before writing anything.
    request.settings.height = 64;
    EXPECT_THROW(warp_to_file(request), krender::UsageError);
    EXPECT_FALSE(std::filesystem::exists(request.out));
}

// 35mm-equivalent focals keep the diagonal: a 3:2 image at 50 mm sees what a
// 36 x 24 frame sees through 50 mm; other shapes keep the same diagonal.
TEST(Warp, ThirtyFiveMillimetreFocalKeepsTheDiagonal) {
    struct Case {
        int width, height;
        double focal_35mm, aperture;
    };
    // A square frame's width is the 35mm diagonal over sqrt 2. A 1920x1080 frame's width is its
    // share of the diagonal, 43.27 * 1920 / 2202.9, about 37.7 mm.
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
    // This writes a 28 mm 35mm-equivalent focal into the photo's Exif, so the first case finds it
    // there.
    ASSERT_EQ(0, run_program(KELMORA_OIIOTOOL,
                             {photo, "--attrib", "Exif:FocalLengthIn35mmFilm", "28", "-o", photo})
                     .exit_code);
    const std::string plain = folder.file("plain.png");
    make_image(plain, 3, "uint8");
    struct Case {
        std::string image;
        float focal_35mm;
        bool optics_given;
        const char* source;
        float focal;
    };
    // The cases run in order of precedence: a given 35mm focal beats Exif, a focal marked as given
    // beats both, and the PNG without Exif falls back to the default.
    const Case cases[] = {
        {photo, 0.0f, false, "Exif 35mm-equivalent focal 28 mm", 28.0f},
        {photo, 50.0f, false, "35mm-equivalent focal 50 mm as given", 50.0f},
        {photo, 0.0f, true, "aperture and focal as given", 2.0f},
        {plain, 0.0f, false, "default aperture and focal", 1.0f},
    };
    for (const Case& c : cases) {
        WarpRequest request = warp_request(c.image, folder.file("out.png"));
        request.settings.focal_35mm = c.focal_35mm;
        if (c.optics_given) {
            give(request.settings, krender::ParamId::focal);
        }
        // Focal 2 is used only where it is marked given. The unmarked 1 must not be reported as
        // given, and the plain image's expected default focal is also 1.
        request.settings.camera.focal = c.optics_given ? 2.0f : 1.0f;
        const Warped warped = warp_to_file(request);
        EXPECT_EQ(c.source, warped.frame.optics_source);
        EXPECT_FLOAT_EQ(c.focal, warped.frame.camera.focal);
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
    // One-pixel columns alternate between 1 and 0. They are stored as float, so nothing rounds
    // those values.
    OIIO::ImageBuf plate(OIIO::ImageSpec(width, height, 3, OIIO::TypeDesc::FLOAT));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float value = x % 2 == 0 ? 1.0f : 0.0f;
            const float colour[3] = {value, value, value};
            plate.setpixel(x, y, colour);
        }
    }
    ASSERT_TRUE(plate.write(stripes));
    WarpRequest request = warp_request(stripes, folder.file("out.exr"));
    request.settings.lens.amount = 1.0f;
    warp_to_file(request);
    const Pixels out = read_pixels(request.out);
    const krender::LensCall lens{kelmora_shader(), request.settings.lens};
    // Built at the plate's size, this map gives the plate s that each output pixel samples. No
    // size is given, so the output has the same size.
    const krender::StMap map = krender::forward_map(lens, {}, width, height);
    std::size_t squeezed = 0;
    // Only interior pixels are checked, so x-1, x+1 and y stay in range.
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            if (!map.holds(x - 1, y) || !map.holds(x + 1, y) || !map.holds(x, y)) {
                continue;
            }
            // Half the s difference between the two neighbours, times the width, is the span of
            // plate pixels that one output pixel covers. For example, s values of 0.50 and 0.53
            // give 0.015 * 256, about 3.8 pixels.
            const double across =
                std::fabs(static_cast<double>(map.at(x + 1, y)[0] - map.at(x - 1, y)[0])) / 2.0 *
                width;
            // Spans under three plate pixels need not average near 0.5, so those pixels are
            // skipped.
            if (across < 3.0) {
                continue;
            }
            ++squeezed;
            EXPECT_NEAR(0.5, out.at(x, y)[0], 0.2) << x << "," << y;
        }
    }
    // Requiring more than 100 squeezed pixels keeps the check from passing vacuously.
    EXPECT_GT(squeezed, 100u);
}

struct BadImage {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> make; // nothing: the file is missing
    std::size_t memory_limit;
    const char* says;
};

// The case's name in test listings, instead of its bytes.
void PrintTo(const BadImage& c, std::ostream* os) {
    *os << c.name;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    // This writes through a temporary ofstream. Writing "" leaves an empty file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// too_large uses a valid PNG with a limit of 4096, so only the memory limit can refuse it.
// a_folder creates a directory under an image's name.
const BadImage bad_images[] = {
    {"missing", "none.png", nullptr, krender::default_warp_memory, "no such file"},
    {"empty", "empty.png", [](const std::string& p) { write_bytes(p, ""); },
     krender::default_warp_memory, "empty"},
    {"not_an_image", "text.png", [](const std::string& p) { write_bytes(p, "not an image\n"); },
     krender::default_warp_memory, "not a readable PNG"},
    {"truncated", "cut.png",
     [](const std::string& p) {
         make_image(p, 3, "uint8");
         // Halving the file cuts the PNG's data off partway.
         std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
     },
     krender::default_warp_memory, "not a readable PNG"},
    {"deep", "deep.exr",
     [](const std::string& p) {
         // --deepen turns the five-channel image, with its Z channel, into a deep EXR.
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
    // The folder is listed before the warp, so the final check catches any file that the refusal
    // leaves.
    const auto before = folder.entries();
    WarpRequest request = warp_request(image, folder.file("out.png"));
    request.memory_limit = bad.memory_limit;
    try {
        warp_to_file(request);
        FAIL() << "warped " << bad.file;
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        // The message must name the image path and the expected reason, all on one line.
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
