// The encoders of image/encoders/: each format and depth encoded from a small
// layout and pixels, read back by OpenImageIO (what users read the files
// with), and compared byte for byte with OpenImageIO's own write of the same
// header and pixels, which is how the renderer wrote its files before.
#include "image/encoders/exr_encoder.h"
#include "image/encoders/jpeg_encoder.h"
#include "image/encoders/png_encoder.h"
#include "image/encoders/tiff_encoder.h"

#include <Imath/half.h>
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace krender {
namespace {

enum class Format { png, exr, tiff, jpeg };

const char* file_name(Format format) {
    // Indexed by the Format value (png 0, exr 1, tiff 2, jpeg 3); the extension is what
    // OpenImageIO chooses its writer and reader by in oiio_encoded and read_back.
    const char* const names[] = {"image.png", "image.exr", "image.tif", "image.jpg"};
    return names[static_cast<int>(format)];
}

std::string encode(Format format, const FileLayout& layout, const void* pixels) {
    switch (format) {
    case Format::png:
        return encode_png(layout, pixels);
    case Format::exr:
        return encode_exr(layout, pixels);
    case Format::tiff:
        return encode_tiff(layout, pixels);
    case Format::jpeg:
        return encode_jpeg(layout, pixels);
    }
    // Reached only for a value outside the four enumerators, since every case above returns.
    return "";
}

// An odd size: TIFF's last strip, EXR's last block of 16 lines and JPEG's
// last blocks are partly filled.
const int fixture_width = 37, fixture_height = 35;
// In the colon form YYYY:MM:DD; png_bad_date and tiff_bad_date check that the dash form and month
// 13 are refused.
const char* const fixture_date = "2023:11:14 22:13:20";

// One file to encode; jpeg_quality 0 stands for the usual quality, as
// Jpeg.QualityZeroIsTheUsualQuality checks.
struct Case {
    const char* name;
    Format format;
    PixelType stored;
    int channels; // RGB or RGBA
    bool dated;
    bool placed; // pixels offset in their frame
    int jpeg_quality;
};

// The case's name in test listings, instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Other tests pick entries by index: 0 png_8, 3 exr_half_window, 5 tiff_8, 7 tiff_float, 9
// jpeg_usual_quality. Reordering this table changes what those tests check.
const Case cases[] = {
    {"png_8", Format::png, PixelType::uint8, 4, true, false, 0},
    {"png_16", Format::png, PixelType::uint16, 4, false, false, 0},
    {"png_8_rgb_offset", Format::png, PixelType::uint8, 3, false, true, 0},
    {"exr_half_window", Format::exr, PixelType::half, 4, true, true, 0},
    {"exr_float", Format::exr, PixelType::float32, 4, false, false, 0},
    {"tiff_8", Format::tiff, PixelType::uint8, 4, true, false, 0},
    {"tiff_16", Format::tiff, PixelType::uint16, 4, false, false, 0},
    {"tiff_float", Format::tiff, PixelType::float32, 4, true, false, 0},
    {"tiff_8_rgb", Format::tiff, PixelType::uint8, 3, false, false, 0},
    {"jpeg_usual_quality", Format::jpeg, PixelType::uint8, 3, true, false, 0},
    {"jpeg_quality_80", Format::jpeg, PixelType::uint8, 3, false, false, 80},
};

// Half and float files hold linear values, which decides colour space, compression and alpha flags
// in oiio_header.
bool is_linear(PixelType stored) {
    return stored == PixelType::half || stored == PixelType::float32;
}

// The text each format is given, as the renderer gives it: a PNG's includes
// the colour space between the settings and the placement.
std::vector<TextAttribute> text_for(Format format) {
    const TextAttribute renderer{"kelmora:renderer", "kelmora-render 1.0.0"};
    const TextAttribute command{"kelmora:command", "kelmora-render --width 37 --amount 0.75"};
    // The PNG's placement is text: in 5,3,42,38, 42 and 38 are the offset 5,3 plus the fixture's
    // 37x35, inside a 50x40 frame.
    if (format == Format::png) {
        return {renderer,
                command,
                {"oiio:ColorSpace", "sRGB"},
                {"kelmora:region", "5,3,42,38"},
                {"kelmora:frame", "50x40"}};
    }
    if (format == Format::exr) {
        return {renderer, command, {"kelmora:stmap", "forward"}};
    }
    // TIFF and JPEG get no text; tiff_text shows that a TIFF layout given a kelmora: attribute is
    // refused.
    return {};
}

FileLayout layout_of(const Case& tested) {
    FileLayout layout;
    layout.width = fixture_width;
    layout.height = fixture_height;
    layout.channels = {"R", "G", "B"};
    if (tested.channels == 4) {
        layout.channels.push_back("A");
        layout.alpha_channel = 3;
    }
    layout.stored = tested.stored;
    layout.linear = is_linear(tested.stored);
    // Only EXR is given a full frame size here; a PNG carries its frame as the kelmora:frame text
    // instead.
    if (tested.placed) {
        layout.x = 5;
        layout.y = 3;
        layout.full_width = tested.format == Format::exr ? 50 : 0;
        layout.full_height = tested.format == Format::exr ? 40 : 0;
    }
    // An empty date_time means undated; oiio_header still sets DateTime to it, and adds utcOffset
    // to an EXR only when it is non-empty.
    layout.date_time = tested.dated ? fixture_date : "";
    layout.jpeg_quality = tested.jpeg_quality;
    layout.text = text_for(tested.format);
    return layout;
}

// A count of values, not of pixels: for RGBA it is 37 * 35 * 4 = 5180.
std::size_t value_count(const FileLayout& layout) {
    return static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height) *
           layout.channels.size();
}

// Values over the whole range of the type, different in every channel; the
// 16-bit ones differ in both bytes, so a wrong byte order shows.
template <typename Value> std::vector<Value> pattern(const FileLayout& layout, unsigned step) {
    std::vector<Value> values(value_count(layout));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // For uint16 with step 7919, i = 7 gives 55433 + 1 = 55434. The mask keeps 16 bits, and
        // the uint8 cast keeps the low byte of the same sum.
        values[i] = static_cast<Value>((i * step + i / 7) & 0xffffu);
    }
    return values;
}

// Linear values, negative and past 1 as well; the first four are halfway
// between two halves, to be rounded to the even one.
const float halfway_values[] = {1.0f + 0x1p-11f, 1.0f + 3 * 0x1p-11f, 2049.0f, 2051.0f};
// Near 1, halves are 2^-10 apart, so 1 + 2^-11 rounds to 1 and 1 + 3 * 2^-11 rounds to 1 + 2^-9,
// the neighbours with an even last bit. Near 2048 they are 2 apart, so 2049 goes to 2048 and 2051
// to 2052.
const float halfway_rounded[] = {1.0f, 1.0f + 0x1p-9f, 2048.0f, 2052.0f};

std::vector<float> linear_pattern(const FileLayout& layout) {
    std::vector<float> values(value_count(layout));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // i % 97 - 20 runs from -20 to 76; times 0.0371 that is about -0.742 to 2.82, so values
        // below 0 and above 1 both occur.
        values[i] = static_cast<float>(static_cast<int>(i % 97) - 20) * 0.0371f;
    }
    // Overwrites the first four values with the halfway cases that
    // HalfExr.RoundsHalfwayValuesToTheEvenHalf reads back.
    std::memcpy(values.data(), halfway_values, sizeof halfway_values);
    return values;
}

// The pixels as the encoders are given them, as bytes.
std::vector<unsigned char> given_pixels(const FileLayout& layout) {
    // Half and float layouts are both given floats from linear_pattern, matching given_type's
    // FLOAT; integer layouts get pattern values in their own width.
    std::vector<unsigned char> bytes(value_count(layout) * given_bytes(layout.stored));
    if (layout.stored == PixelType::uint8) {
        const std::vector<std::uint8_t> values = pattern<std::uint8_t>(layout, 29);
        std::memcpy(bytes.data(), values.data(), bytes.size());
    } else if (layout.stored == PixelType::uint16) {
        const std::vector<std::uint16_t> values = pattern<std::uint16_t>(layout, 7919);
        std::memcpy(bytes.data(), values.data(), bytes.size());
    } else {
        const std::vector<float> values = linear_pattern(layout);
        std::memcpy(bytes.data(), values.data(), bytes.size());
    }
    return bytes;
}

// The values the file stores, as OpenImageIO reads them (halves as floats).
std::vector<unsigned char> stored_pixels(const FileLayout& layout) {
    std::vector<unsigned char> bytes = given_pixels(layout);
    // Only halves differ between given and stored values: each float is rounded through
    // Imath::half, as the file keeps it, and back to float as OpenImageIO reads it.
    if (layout.stored == PixelType::half) {
        std::vector<float> values(value_count(layout));
        std::memcpy(values.data(), bytes.data(), bytes.size());
        for (float& value : values) {
            value = static_cast<float>(Imath::half(value));
        }
        std::memcpy(bytes.data(), values.data(), bytes.size());
    }
    return bytes;
}

OIIO::TypeDesc oiio_type(PixelType stored) {
    switch (stored) {
    case PixelType::uint8:
        return OIIO::TypeDesc::UINT8;
    case PixelType::uint16:
        return OIIO::TypeDesc::UINT16;
    case PixelType::half:
        return OIIO::TypeDesc::HALF;
    case PixelType::float32:
        return OIIO::TypeDesc::FLOAT;
    }
    return OIIO::TypeDesc::UNKNOWN;
}

// Linear pixels go to the writer and come from the reader as float; integer ones keep their stored
// type.
OIIO::TypeDesc given_type(PixelType stored) {
    return is_linear(stored) ? OIIO::TypeDesc::FLOAT : oiio_type(stored);
}

// The header the renderer handed OpenImageIO for the same file.
OIIO::ImageSpec oiio_header(Format format, const FileLayout& layout) {
    // Builds the ImageSpec from the same layout fields the encoders get, so OpenImageIO's write
    // can be compared with the encoder's byte for byte.
    OIIO::ImageSpec header(layout.width, layout.height, static_cast<int>(layout.channels.size()),
                           oiio_type(layout.stored));
    header.channelnames = layout.channels;
    header.alpha_channel = layout.alpha_channel;
    header.x = layout.x;
    header.y = layout.y;
    header.full_width = layout.shown_width();
    header.full_height = layout.shown_height();
    header.attribute("DateTime", layout.date_time);
    for (const TextAttribute& attribute : layout.text) {
        header.attribute(attribute.name, attribute.value);
    }
    // A non-linear PNG gets no colour space here, because its text already carries oiio:ColorSpace
    // sRGB.
    if (layout.linear) {
        header.attribute("oiio:ColorSpace", "Linear");
        header.attribute("compression", "zip");
    } else if (format != Format::png) {
        header.attribute("oiio:ColorSpace", "sRGB");
    }
    // JPEG stores no alpha, so only the non-linear PNG and TIFF files are marked as having
    // unassociated alpha.
    if (!layout.linear && format != Format::jpeg) {
        header.attribute("oiio:UnassociatedAlpha", 1);
    }
    if (format == Format::exr && !layout.date_time.empty()) {
        header.attribute("utcOffset", 0.0f);
    }
    // With quality 0 no CompressionQuality is set, so OpenImageIO uses its own default;
    // jpeg_usual_quality compares that with the encoder's quality 0.
    if (layout.jpeg_quality != 0) {
        header.attribute("CompressionQuality", layout.jpeg_quality);
    }
    return header;
}

std::string file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A path that cannot be opened yields an empty string rather than an error, so the byte
    // comparisons that use it fail.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// OpenImageIO's write of the file, to a file as the renderer wrote them:
// through memory, OpenImageIO 2.4 cannot read back the TIFF directory it
// adds the Exif offset to, and writes a TIFF without its image's tags.
std::string oiio_encoded(Format format, const FileLayout& layout, const void* pixels) {
    // ctest runs each test as a process of its own, several at once.
    const std::string path =
        testing::TempDir() + "oiio_" + std::to_string(getpid()) + "_" + file_name(format);
    // create() picks the writer by the file name's extension; open() then writes to the
    // per-process path.
    auto output = OIIO::ImageOutput::create(file_name(format));
    // The && chain stops at the first step that fails, and the EXPECT below reports OpenImageIO's
    // error message.
    const bool written = output && output->open(path, oiio_header(format, layout)) &&
                         output->write_image(given_type(layout.stored), pixels) && output->close();
    EXPECT_TRUE(written) << (output ? output->geterror() : OIIO::geterror());
    const std::string bytes = file_bytes(path);
    // The temporary file is removed once its bytes are held in memory.
    std::remove(path.c_str());
    return bytes;
}

struct ReadBack {
    OIIO::ImageSpec header;
    std::vector<unsigned char> pixels; // in the stored type; halves as floats
};

ReadBack read_back(Format format, const std::string& bytes, PixelType stored) {
    // The encoded bytes are read from memory through an IO proxy, so no file is written.
    OIIO::Filesystem::IOMemReader memory(bytes.data(), bytes.size());
    // Alpha as stored, not multiplied into the colour, as the renderer reads.
    OIIO::ImageSpec as_stored;
    as_stored.attribute("oiio:UnassociatedAlpha", 1);
    OIIO::Filesystem::IOProxy* const proxy = &memory;
    // The proxy goes in as a pointer attribute. input is declared after memory, so input is
    // destroyed first and never outlives the bytes it reads.
    as_stored.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
    auto input = OIIO::ImageInput::open(file_name(format), &as_stored);
    if (!input) {
        ADD_FAILURE() << "OpenImageIO cannot read it: " << OIIO::geterror();
        // An empty ReadBack makes the callers' comparisons fail as well, after this failure has
        // been recorded.
        return {};
    }
    ReadBack read{input->spec(), {}};
    const OIIO::TypeDesc type = given_type(stored);
    // Size is pixels times channels times the type's size; an RGBA half file read as float takes
    // 37 * 35 * 4 * 4 = 20720 bytes.
    read.pixels.resize(read.header.image_pixels() *
                       static_cast<std::size_t>(read.header.nchannels) * type.size());
    EXPECT_TRUE(input->read_image(0, 0, 0, read.header.nchannels, type, read.pixels.data()))
        << input->geterror();
    return read;
}

class EncodedFile : public testing::TestWithParam<Case> {
  protected:
    Format format() const { return GetParam().format; }
    // Members initialise in declaration order: layout first, then pixels from it, then encoded
    // from both; GetParam() already holds the case while they are built.
    FileLayout layout = layout_of(GetParam());
    std::vector<unsigned char> pixels = given_pixels(layout);
    std::string encoded = encode(format(), layout, pixels.data());
};

TEST_P(EncodedFile, ReadsBackWithTheLayoutsSizeChannelsAndPlace) {
    const OIIO::ImageSpec header = read_back(format(), encoded, layout.stored).header;
    EXPECT_EQ(header.width, layout.width);
    EXPECT_EQ(header.height, layout.height);
    EXPECT_EQ(header.format, oiio_type(layout.stored));
    EXPECT_EQ(header.channelnames, layout.channels);
    EXPECT_EQ(header.alpha_channel, layout.alpha_channel);
    EXPECT_EQ(header.x, layout.x);
    EXPECT_EQ(header.y, layout.y);
    // Only EXR keeps a full frame size in its header; the PNG's frame is checked as text in
    // ReadsBackWithItsAttributes.
    if (format() == Format::exr) {
        EXPECT_EQ(header.full_width, layout.shown_width());
        EXPECT_EQ(header.full_height, layout.shown_height());
    }
}

TEST_P(EncodedFile, ReadsBackWithItsPixels) {
    const ReadBack read = read_back(format(), encoded, layout.stored);
    if (format() == Format::jpeg) {
        // Lossy: the decoded pixels are those of OpenImageIO's own file.
        const std::string oiio_file = oiio_encoded(format(), layout, pixels.data());
        EXPECT_EQ(read.pixels, read_back(format(), oiio_file, layout.stored).pixels);
    } else {
        // Lossless formats must return exactly the given values, with halves after the same
        // rounding.
        EXPECT_EQ(read.pixels, stored_pixels(layout));
    }
}

TEST_P(EncodedFile, ReadsBackWithItsAttributes) {
    const OIIO::ImageSpec header = read_back(format(), encoded, layout.stored).header;
    EXPECT_EQ(header.get_string_attribute("DateTime"), layout.date_time);
    for (const TextAttribute& attribute : layout.text) {
        EXPECT_EQ(header.get_string_attribute(attribute.name), attribute.value) << attribute.name;
    }
    if (format() == Format::exr) {
        EXPECT_EQ(header.get_string_attribute("compression"), "zip");
        // utcOffset is present exactly when the layout carries a date.
        EXPECT_EQ(header.find_attribute("utcOffset") != nullptr, !layout.date_time.empty());
    }
    if (format() == Format::tiff) {
        EXPECT_EQ(header.get_string_attribute("compression"), "zip");
        // With 32 rows per strip and a height of 35, the last strip holds 3 rows, the partly
        // filled strip the odd size is chosen for.
        EXPECT_EQ(header.get_int_attribute("tiff:RowsPerStrip"), 32);
        EXPECT_EQ(header.get_int_attribute("tiff:UnassociatedAlpha"),
                  !layout.linear && layout.alpha_channel >= 0 ? 1 : 0);
    }
    if ((format() == Format::tiff || format() == Format::jpeg) && !layout.linear) {
        EXPECT_EQ(header.get_int_attribute("Exif:ColorSpace"), 1);
    }
    if (format() == Format::jpeg) {
        EXPECT_EQ(header.get_string_attribute("jpeg:subsampling"), "4:2:0");
        EXPECT_EQ(header.get_string_attribute("Exif:ExifVersion"), "0230");
        EXPECT_EQ(header.get_string_attribute("Exif:FlashPixVersion"), "0100");
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodedFile, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& tested) {
                             // Gives each instance its case's name in test listings, for example
                             // png_8 rather than an index.
                             return tested.param.name;
                         });

// EXR, TIFF and JPEG files keep the bytes OpenImageIO wrote now that the
// formats' own libraries write them. A PNG's pixels are compressed for
// speed (run-length deflate), so only its other chunks stay as they were.
class UnchangedFile : public EncodedFile {};

TEST_P(UnchangedFile, HasTheBytesOpenImageIOWrote) {
    const std::string oiio_file = oiio_encoded(format(), layout, pixels.data());
    // The sizes are compared first for a short message; the full comparison uses == so a failure
    // does not print both files' bytes.
    EXPECT_EQ(encoded.size(), oiio_file.size());
    EXPECT_TRUE(encoded == oiio_file);
}

std::vector<Case> cases_but_png() {
    std::vector<Case> kept;
    std::copy_if(std::begin(cases), std::end(cases), std::back_inserter(kept),
                 [](const Case& tested) { return tested.format != Format::png; });
    return kept;
}

INSTANTIATE_TEST_SUITE_P(Formats, UnchangedFile, testing::ValuesIn(cases_but_png()),
                         [](const testing::TestParamInfo<Case>& tested) {
                             return tested.param.name;
                         });

TEST(HalfExr, RoundsHalfwayValuesToTheEvenHalf) {
    // cases[3] is exr_half_window, a half EXR, so its first four given floats are the halfway
    // values.
    const FileLayout layout = layout_of(cases[3]);
    const std::vector<unsigned char> pixels = given_pixels(layout);
    const ReadBack read = read_back(Format::exr, encode_exr(layout, pixels.data()), layout.stored);
    // Guards the memcpy below against a failed read that left fewer than four floats.
    ASSERT_GE(read.pixels.size(), sizeof halfway_rounded);
    float first_values[4] = {};
    std::memcpy(first_values, read.pixels.data(), sizeof first_values);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(first_values[i], halfway_rounded[i]) << "given " << halfway_values[i];
    }
}

TEST(Uncompressed, TiffAndExrReadBackWithTheirPixels) {
    // Indices 3, 5 and 7 are the half EXR, the 8-bit TIFF and the float TIFF, each encoded with
    // zip turned off.
    for (const int case_index : {3, 5, 7}) {
        const Case& tested = cases[case_index];
        FileLayout layout = layout_of(tested);
        layout.zip = false;
        const std::vector<unsigned char> pixels = given_pixels(layout);
        const std::string encoded = encode(tested.format, layout, pixels.data());
        const ReadBack read = read_back(tested.format, encoded, layout.stored);
        EXPECT_EQ(read.header.get_string_attribute("compression"), "none") << tested.name;
        EXPECT_EQ(read.pixels, stored_pixels(layout)) << tested.name;
    }
}

TEST(Jpeg, QualityZeroIsTheUsualQuality) {
    FileLayout layout = layout_of(cases[9]);
    const std::vector<unsigned char> pixels = given_pixels(layout);
    const std::string usual = encode_jpeg(layout, pixels.data());
    // The usual quality set explicitly must give the same bytes as 0, and one less must not, so 0
    // is tied to exactly usual_jpeg_quality.
    layout.jpeg_quality = usual_jpeg_quality;
    EXPECT_TRUE(encode_jpeg(layout, pixels.data()) == usual);
    layout.jpeg_quality = usual_jpeg_quality - 1;
    EXPECT_FALSE(encode_jpeg(layout, pixels.data()) == usual);
}

// One refused layout: a working case changed in a single way, and the text its error message must
// contain.
struct Failure {
    const char* name;
    Format format;
    int like_case; // the layout of cases[like_case], changed by `change`
    std::function<void(FileLayout&)> change;
    const char* says;
};

// The case's name in test listings, instead of its bytes.
void PrintTo(const Failure& c, std::ostream* os) {
    *os << c.name;
}

const Failure failures[] = {
    {"png_empty", Format::png, 0, [](FileLayout& l) { l.width = l.height = 0; }, "0x0"},
    {"exr_empty", Format::exr, 3, [](FileLayout& l) { l.width = l.height = 0; }, "0x0"},
    {"tiff_empty", Format::tiff, 5, [](FileLayout& l) { l.width = l.height = 0; }, "0x0"},
    {"jpeg_empty", Format::jpeg, 9, [](FileLayout& l) { l.width = l.height = 0; }, "0x0"},
    // Refused by the libraries themselves.
    {"png_keyword_too_long", Format::png, 0,
     [](FileLayout& l) {
         // 80 characters is over the 79 bytes PNG allows for a text keyword.
         l.text.push_back({std::string(80, 'k'), "value"});
     },
     "keyword"},
    {"exr_unnamed_channel", Format::exr, 3, [](FileLayout& l) { l.channels[1].clear(); },
     "channel"},
    {"jpeg_too_wide", Format::jpeg, 9,
     [](FileLayout& l) {
         // 70000 is past the JPEG library's largest dimension, 65500, which its message names.
         l.width = 70000;
         l.height = 1;
     },
     "65500"},
    // Refused before the libraries are called.
    {"png_half", Format::png, 0, [](FileLayout& l) { l.stored = PixelType::half; }, "pixel type"},
    {"tiff_text", Format::tiff, 5,
     [](FileLayout& l) {
         l.text = {{"kelmora:spp", "1"}};
     },
     "kelmora:spp"},
    {"png_alpha_first", Format::png, 0, [](FileLayout& l) { l.alpha_channel = 0; },
     "alpha is the last channel"},
    {"tiff_alpha_among_colour", Format::tiff, 5, [](FileLayout& l) { l.alpha_channel = 1; },
     "one of the colour channels"},
    {"exr_no_channels", Format::exr, 3,
     [](FileLayout& l) {
         // Alpha is reset too, so the layout fails for having no channels rather than for an alpha
         // index past the end.
         l.channels.clear();
         l.alpha_channel = -1;
     },
     "no channels"},
    {"jpeg_quality_101", Format::jpeg, 9, [](FileLayout& l) { l.jpeg_quality = 101; }, "101"},
    {"png_bad_date", Format::png, 0, [](FileLayout& l) { l.date_time = "2023-11-14 22:13:20"; },
     "YYYY:MM:DD"},
    {"tiff_bad_date", Format::tiff, 5, [](FileLayout& l) { l.date_time = "2023:13:14 22:13:20"; },
     "YYYY:MM:DD"},
};

class EncodingFailure : public testing::TestWithParam<Failure> {};

TEST_P(EncodingFailure, ThrowsOneLineWithTheReason) {
    const Failure& failure = GetParam();
    FileLayout layout = layout_of(cases[failure.like_case]);
    failure.change(layout);
    // At least one byte, so data() points at a buffer even when the count is 0, as in the 0x0 and
    // no-channel layouts.
    const std::vector<unsigned char> pixels(
        std::max<std::size_t>(1, value_count(layout) * given_bytes(layout.stored)));
    try {
        // The result is discarded; only whether it throws and what its message says are checked.
        encode(failure.format, layout, pixels.data());
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // rfind from position 0 can match only at the start, so this checks that the message
        // begins with "cannot encode ".
        EXPECT_EQ(message.rfind("cannot encode ", 0), 0u) << message;
        EXPECT_NE(message.find(failure.says), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, EncodingFailure, testing::ValuesIn(failures),
                         [](const testing::TestParamInfo<Failure>& tested) {
                             // Names each instance after its Failure entry, such as png_empty.
                             return tested.param.name;
                         });

} // namespace
} // namespace krender
