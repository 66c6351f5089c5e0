/*
 * Turns a rendered Image into a PNG or EXR file through OpenImageIO, writing first to a hidden
 * temporary file beside the target and renaming it over the target only once the writer has closed
 * without error. prepare_output checks the path, the folder and SOURCE_DATE_EPOCH before anything
 * is rendered. write_image then builds a header with file_header, converts the pixels
 * (unassociated sRGB bytes for PNG, linear floats as they are for EXR) and passes both to
 * write_pixels. TemporaryFile and the signal handler share the static pending_path buffer, so an
 * interrupt during a write still removes the partial file; the code relies on only one
 * TemporaryFile existing at a time. read_placement undoes file_header, recovering where a region
 * sits in its frame.
 */
#include "image_output.h"
#include "oiio_files.h"
#include "text_values.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace krender {

namespace fs = std::filesystem;

namespace {

// Casting through unsigned char keeps std::tolower defined for bytes above 127, so ".PNG" and
// ".Exr" compare like their lower-case forms.
std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The format comes from the extension alone, ignoring case: "shot.EXR" gives exr, while "shot" or
// "shot.tif" throws, with the message saying "no extension" or quoting '.tif'.
ImageFormat format_for(const fs::path& path) {
    const std::string extension = lower_case(path.extension().string());
    if (extension == ".png") {
        return ImageFormat::png;
    }
    if (extension == ".exr") {
        return ImageFormat::exr;
    }
    const std::string shown = extension.empty() ? "no extension" : "'" + extension + "'";
    throw std::runtime_error("unknown output format (" + shown + ") in " + path.string() +
                             ": use .png or .exr");
}

// A bare name such as "out.png" has no parent path, so its folder is "." rather than an empty
// path; the folder checks and the temporary file's path then name the current directory.
fs::path folder_of(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// A temporary file removed when the write fails, throws or is interrupted.
// Signal handlers can only use what they find in static storage, hence the
// fixed buffer; one image is written at a time.
char pending_path[PATH_MAX];

// Runs as a signal handler, so it only reads the static buffer and calls unlink. It then restores
// the default action and raises the signal again, so the process still ends as that signal would
// have ended it.
extern "C" void remove_pending_and_reraise(int signal_number) {
    // An empty buffer means no write is in progress, because the destructor clears it, so nothing
    // is removed.
    if (pending_path[0] != '\0') {
        unlink(pending_path);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Owns the temporary path of one write. The constructor publishes the path in pending_path and
// installs the handler for SIGINT, SIGTERM and SIGHUP. The destructor unlinks the file unless
// rename_to succeeded, then puts back the earlier handlers.
class TemporaryFile {
  public:
    explicit TemporaryFile(const fs::path& target) {
        // A hidden name in the target's own folder, carrying the process id: target "out/a.png"
        // written by pid 4321 gives "out/.a.png.tmp-4321". Keeping it in the same folder keeps the
        // later rename within one file system.
        const std::string name =
            "." + target.filename().string() + ".tmp-" + std::to_string(getpid());
        path_ = folder_of(target) / name;
        // Checked before strcpy so that the path and its terminating null fit in PATH_MAX bytes. A
        // throw here comes before any handler is installed, and the destructor does not run for a
        // constructor that throws, so nothing needs restoring.
        if (path_.string().size() >= sizeof(pending_path)) {
            throw std::runtime_error("output path is too long: " + target.string());
        }
        std::strcpy(pending_path, path_.c_str());
        // The old handlers are saved in this order so the destructor can pair them by index with
        // the same list of signals.
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            previous_handlers_.push_back(std::signal(signal_number, remove_pending_and_reraise));
        }
    }
    ~TemporaryFile() {
        // Runs on every exit from write_pixels, including an exception from the writer. After a
        // successful rename the file at this path is the target, so it must stay.
        if (!kept_) {
            unlink(pending_path);
        }
        const int signals[] = {SIGINT, SIGTERM, SIGHUP};
        for (std::size_t i = 0; i < previous_handlers_.size(); ++i) {
            std::signal(signals[i], previous_handlers_[i]);
        }
        // Cleared last, after the old handlers are back, so a signal arriving later finds nothing
        // to remove.
        pending_path[0] = '\0';
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& path() const { return path_; }

    // On POSIX, rename replaces an existing target in one step, so the target is either the old
    // file or the new one. kept_ is set only on success, so the destructor leaves the file in
    // place.
    void rename_to(const fs::path& target) {
        if (std::rename(path_.c_str(), target.c_str()) != 0) {
            throw std::runtime_error("cannot rename " + path_.string() + " to " + target.string() +
                                     ": " + std::strerror(errno));
        }
        kept_ = true;
    }

  private:
    fs::path path_;
    std::vector<void (*)(int)> previous_handlers_;
    bool kept_ = false;
};

// Clamps linear light to [0, 1], then applies the sRGB transfer curve. Linear 0.002 stays on the
// straight segment (12.92 × 0.002 ≈ 0.026, byte 7), while 0.5 encodes to about 0.735, byte 188.
std::uint8_t srgb_byte(float linear) {
    const float clamped = std::min(1.0f, linear > 0.0f ? linear : 0.0f); // NaN goes to 0
    const float encoded =
        clamped <= 0.0031308f ? 12.92f * clamped : 1.055f * std::pow(clamped, 1.0f / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(encoded * 255.0f));
}

// PNG stores colour without the alpha multiplied in.
std::vector<std::uint8_t> png_pixels(const Image& image) {
    // Four bytes per pixel, in the order R, G, B, A, matching the four-channel UINT8 header that
    // file_header builds.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(image.pixels().size() * 4);
    for (const mi_color& pixel : image.pixels()) {
        // Alpha is clamped to [0, 1] before the colour is divided by it, so at alpha 0.5 an
        // associated red of 0.25 becomes 0.5 before encoding. A fully transparent pixel gets a
        // multiplier of 0 and stores black, with no division by zero.
        const float alpha = std::min(1.0f, pixel.a > 0.0f ? pixel.a : 0.0f);
        const float unassociate = alpha > 0.0f ? 1.0f / alpha : 0.0f;
        bytes.insert(bytes.end(),
                     {srgb_byte(pixel.r * unassociate), srgb_byte(pixel.g * unassociate),
                      srgb_byte(pixel.b * unassociate), srgb_byte(alpha)});
    }
    return bytes;
}

// Every write error takes this form, and write_file always passes the user's target path here,
// never the temporary file's path.
void fail(const std::string& what, const fs::path& path, const std::string& why) {
    throw std::runtime_error(what + " " + path.string() + ": " + why);
}

// The "x0,y0,x1,y1" text stored in the PNG's kelmora:region, which read_placement reads back
// through parse_region.
std::string region_text(const Region& r) {
    return std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," +
           std::to_string(r.y1);
}

// The latest time "YYYY:MM:DD hh:mm:ss" can show: 9999-12-31 23:59:59 UTC.
constexpr long latest_date_seconds = 253402300799L;

// SOURCE_DATE_EPOCH as the headers write a date, in UTC; empty when unset.
std::string date_from_environment() {
    const char* const variable = std::getenv("SOURCE_DATE_EPOCH");
    const std::string text = variable == nullptr ? "" : variable;
    if (text.empty()) {
        return text;
    }
    // Only plain digits pass, so "-1", "+5" and "1.5" are refused before parse_whole checks the
    // range 0 to latest_date_seconds.
    const bool digits_only = text.find_first_not_of("0123456789") == std::string::npos;
    long seconds = 0;
    if (!digits_only || !parse_whole(text, 0, latest_date_seconds, seconds)) {
        throw std::runtime_error("SOURCE_DATE_EPOCH must be whole seconds since 1970-01-01 UTC, "
                                 "up to the year 9999: '" +
                                 text + "'");
    }
    // gmtime_r gives UTC whatever the local zone is; 0 gives "1970:01:01 00:00:00". The range
    // check keeps the year to four digits, so the 19 characters fit in the 32-byte buffer.
    const std::time_t time = seconds;
    std::tm utc{};
    gmtime_r(&time, &utc);
    char formatted[32];
    std::strftime(formatted, sizeof formatted, "%Y:%m:%d %H:%M:%S", &utc);
    return formatted;
}

// OpenImageIO stamps an EXR with the time of writing (its capDate) unless the
// header gives a date; an empty one writes none. A PNG gets a tIME chunk,
// which is UTC, only when given a date; an EXR's capDate is local time, so
// its utcOffset says that this one is UTC.
OIIO::ImageSpec dated_header(const OIIO::ImageSpec& header, const OutputTarget& target) {
    OIIO::ImageSpec dated = header;
    dated.attribute("DateTime", target.date_time);
    if (target.format == ImageFormat::exr && !target.date_time.empty()) {
        dated.attribute("utcOffset", 0.0f);
    }
    return dated;
}

void write_file(const fs::path& file, const OutputTarget& target, const OIIO::ImageSpec& header,
                OIIO::TypeDesc given, const void* pixels) {
    // The writer is chosen by name from the format, so it does not depend on the file's name, and
    // the temporary file's name ends in ".tmp-" and the process id.
    auto output = OIIO::ImageOutput::create(target.format == ImageFormat::png ? "png" : "openexr");
    if (!output) {
        fail("no OpenImageIO writer for", target.path, OIIO::geterror());
    }
    if (!output->open(file.string(), dated_header(header, target))) {
        fail("cannot write", target.path, output->geterror());
    }
    // close is part of the check because a writer can report an error when it flushes. Because of
    // ||, close is not called once write_image has failed.
    if (!output->write_image(given, pixels) || !output->close()) {
        fail("cannot write", target.path, output->geterror());
    }
}

} // namespace

// Runs before rendering so that a bad path is reported without spending the render. The checks run
// in order: the folder exists, the target is not a folder, and the folder grants write and search
// permission, which creating the temporary file and renaming it both need.
OutputTarget prepare_output(const std::string& path, bool exr_float) {
    if (path.empty()) {
        throw std::runtime_error("--out needs a file name");
    }
    // The format and the date are settled first, so an unknown extension or a bad
    // SOURCE_DATE_EPOCH fails before the folder is examined.
    OutputTarget target{path, format_for(path), exr_float, date_from_environment()};
    const fs::path folder = folder_of(path);
    // With the error code, is_directory does not throw; a folder that cannot be examined counts as
    // missing.
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw std::runtime_error("output folder does not exist: " + folder.string());
    }
    if (fs::is_directory(path, error)) {
        throw std::runtime_error("output path is a folder: " + path);
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw std::runtime_error("cannot write to output folder " + folder.string() + ": " +
                                 std::strerror(errno));
    }
    return target;
}

// PNG has no data or display windows, so it gets the region and the frame as text attributes, plus
// sRGB and unassociated alpha. EXR gets linear colour, zip compression, and the region as a data
// window inside a display window covering the whole frame. For example, region 100,50,300,150 in a
// 640x480 frame gives a 200x100 image with x=100, y=50 and a full size of 640x480.
OIIO::ImageSpec file_header(const Placement& placement, ImageFormat format, OIIO::TypeDesc stored) {
    const Region& r = placement.region;
    OIIO::ImageSpec header(r.width(), r.height(), 4, stored);
    if (format == ImageFormat::png) {
        header.attribute("oiio:ColorSpace", "sRGB");
        header.attribute("oiio:UnassociatedAlpha", 1);
        header.attribute("kelmora:region", region_text(r));
        header.attribute("kelmora:frame", std::to_string(placement.frame_width) + "x" +
                                              std::to_string(placement.frame_height));
        return header;
    }
    header.attribute("oiio:ColorSpace", "Linear");
    header.attribute("compression", "zip");
    header.x = r.x0;
    header.y = r.y0;
    header.full_x = 0;
    header.full_y = 0;
    header.full_width = placement.frame_width;
    header.full_height = placement.frame_height;
    return header;
}

// For EXR, the region is rebuilt from the data window, and the result is accepted only if the
// display window starts at the origin. For PNG, both text chunks must parse, each frame side must
// lie between 1 and largest_image_side, and the region must be a valid one for that frame; an
// empty problem text from parse_region means success. Returns false for a file that does not
// record its place.
bool read_placement(const OIIO::ImageSpec& header, ImageFormat format, Placement& placement) {
    if (format == ImageFormat::exr) {
        placement.region = {header.x, header.y, header.x + header.width, header.y + header.height};
        placement.frame_width = header.full_width;
        placement.frame_height = header.full_height;
        return header.full_x == 0 && header.full_y == 0;
    }
    const std::string region = header.get_string_attribute("kelmora:region");
    const std::vector<std::string> frame = split(header.get_string_attribute("kelmora:frame"), 'x');
    long width = 0, height = 0;
    if (frame.size() != 2 || !parse_whole(frame[0], 1, largest_image_side, width) ||
        !parse_whole(frame[1], 1, largest_image_side, height)) {
        return false;
    }
    placement.frame_width = static_cast<int>(width);
    placement.frame_height = static_cast<int>(height);
    return parse_region(region, placement.frame_width, placement.frame_height, placement.region)
        .empty();
}

void write_pixels(const OutputTarget& target, const OIIO::ImageSpec& header, OIIO::TypeDesc given,
                  const void* pixels) {
    // Created before the write so that its destructor removes the temporary file if write_file or
    // rename_to throws.
    TemporaryFile temporary(target.path);
    write_file(temporary.path(), target, header, given, pixels);
    temporary.rename_to(target.path);
}

void write_image(const Image& image, const OutputTarget& target, int frame_width,
                 int frame_height) {
    // The placement uses the image's own region, so a region render records where it sits in a
    // frame of frame_width by frame_height.
    const Placement placement{image.region(), frame_width, frame_height};
    if (target.format == ImageFormat::png) {
        const OIIO::ImageSpec header = file_header(placement, target.format, OIIO::TypeDesc::UINT8);
        // The byte vector returned by png_pixels lives until the end of this full expression,
        // which is long enough for write_pixels to finish.
        write_pixels(target, header, OIIO::TypeDesc::UINT8, png_pixels(image).data());
        return;
    }
    // The pixels are always handed over as 32-bit floats with their associated alpha unchanged.
    // Only the stored type varies: half, unless exr_float asks for float.
    const OIIO::TypeDesc stored = target.exr_float ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::HALF;
    const OIIO::ImageSpec header = file_header(placement, target.format, stored);
    write_pixels(target, header, OIIO::TypeDesc::FLOAT, image.pixels().data());
}

} // namespace krender
