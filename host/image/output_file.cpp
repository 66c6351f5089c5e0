/*
 * Turns an output path and settings into an OutputTarget and writes encoded images to it.
 * resolve_output picks the format from the extension and a channel depth that format accepts.
 * prepare_output checks the folder and adds a header date taken from SOURCE_DATE_EPOCH.
 * write_file_through writes into a hidden temporary file in the same folder and renames it onto
 * the target only once the write succeeds. A failed write, an exception or an interrupting signal
 * removes the temporary file, so the target name never holds a partly written file.
 */
#include "image/output_file.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"
#include "image/encoders/format_encoders.h"
#include "image/encoders/png_encoder.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace krender {

namespace {

struct NamedDepth {
    ChannelDepth depth;
    const char* name;
};

// One table serves both directions, name to depth and depth to name.
const NamedDepth depth_names[] = {{ChannelDepth::bits8, "8"},
                                  {ChannelDepth::bits16, "16"},
                                  {ChannelDepth::half, "half"},
                                  {ChannelDepth::float32, "float"}};

} // namespace

ChannelDepth channel_depth_named(const std::string& name) {
    for (const NamedDepth& named : depth_names) {
        if (name == named.name) {
            return named.depth;
        }
    }
    // Any name not in the table gives usual, which resolved_depth later replaces with the format's
    // default.
    return ChannelDepth::usual;
}

const char* channel_depth_name(ChannelDepth depth) {
    for (const NamedDepth& named : depth_names) {
        if (depth == named.depth) {
            return named.name;
        }
    }
    // usual has no entry, so it is named by the empty result.
    return "";
}

namespace fs = std::filesystem;

namespace {

struct Extension {
    const char* name;
    ImageFormat format;
};
// Compared after format_of_path lowers the case, so ".PNG" and ".Tiff" match too.
const Extension extensions[] = {{".png", ImageFormat::png},  {".exr", ImageFormat::exr},
                                {".tif", ImageFormat::tiff}, {".tiff", ImageFormat::tiff},
                                {".jpg", ImageFormat::jpeg}, {".jpeg", ImageFormat::jpeg}};

std::string unknown_format(const std::string& path) {
    const std::string extension = fs::path(path).extension().string();
    // For "out.bmp" the message shows '.bmp'.
    const std::string shown = extension.empty() ? "no extension" : "'" + extension + "'";
    return "unknown output format (" + shown + ") in " + path + ": use .png, .exr, .tif or .jpg";
}

// resolve_output calls this only after resolved_depth, so usual never reaches these checks.
bool depth_suits(ImageFormat format, ChannelDepth depth) {
    switch (format) {
    case ImageFormat::png:
        return depth == ChannelDepth::bits8 || depth == ChannelDepth::bits16;
    case ImageFormat::exr:
        return depth == ChannelDepth::half || depth == ChannelDepth::float32;
    case ImageFormat::tiff:
        return depth != ChannelDepth::half;
    case ImageFormat::jpeg:
        return depth == ChannelDepth::bits8;
    }
    return false;
}

ChannelDepth resolved_depth(ImageFormat format, ChannelDepth depth) {
    if (depth != ChannelDepth::usual) {
        return depth;
    }
    // With no depth given, "a.exr" gets half and "a.png", "a.tif" and "a.jpg" all get 8 bits.
    return format == ImageFormat::exr ? ChannelDepth::half : ChannelDepth::bits8;
}

const char* format_name(ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return "a .png (8 or 16)";
    case ImageFormat::exr:
        return "an .exr (half or float)";
    case ImageFormat::tiff:
        return "a .tif (8, 16 or float)";
    case ImageFormat::jpeg:
        return "a .jpg (8 only)";
    }
    return "";
}

std::string encoded(ImageFormat format, const FileLayout& layout, const void* pixels) {
    switch (format) {
    case ImageFormat::png:
        return encode_png(layout, pixels);
    case ImageFormat::exr:
        return format_encoders().exr(layout, pixels);
    case ImageFormat::tiff:
        return format_encoders().tiff(layout, pixels);
    case ImageFormat::jpeg:
        return format_encoders().jpeg(layout, pixels);
    }
    return {};
}

fs::path folder_of(const fs::path& path) {
    // A bare file name such as "a.png" gives ".", so the folder checks and the temporary file use
    // the current folder.
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The temporary file being written, removed when the write fails, throws or
// is interrupted. Signal handlers can only use what they find in static
// storage, hence the fixed buffer; one image is written at a time.
char pending_path[PATH_MAX];
const int interrupting_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file is removed first. Then the default action is restored and the signal raised
// again, so the process ends as that signal would have ended it.
extern "C" void remove_pending_and_reraise(int signal_number) {
    if (pending_path[0] != '\0') {
        unlink(pending_path);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

class TemporaryFile {
  public:
    explicit TemporaryFile(const fs::path& target) {
        // For target "renders/a.png" and pid 4123 this gives "renders/.a.png.tmp-4123". It is
        // hidden, and it sits in the same folder so the later rename stays within one file system.
        const std::string name =
            "." + target.filename().string() + ".tmp-" + std::to_string(getpid());
        path_ = folder_of(target) / name;
        // Checked before strcpy so that the path and its terminating null fit in pending_path.
        if (path_.string().size() >= sizeof(pending_path)) {
            throw std::runtime_error("output path is too long: " + target.string());
        }
        std::strcpy(pending_path, path_.c_str());
        for (const int signal_number : interrupting_signals) {
            // Previous handlers are kept in the order of interrupting_signals so the destructor
            // can restore each one to its own signal.
            previous_handlers_.push_back(std::signal(signal_number, remove_pending_and_reraise));
        }
    }
    ~TemporaryFile() {
        // Until rename_to succeeds, the temporary file is removed, including when the write threw.
        if (!kept_) {
            unlink(pending_path);
        }
        for (std::size_t i = 0; i < previous_handlers_.size(); ++i) {
            std::signal(interrupting_signals[i], previous_handlers_[i]);
        }
        // Cleared last, so a signal arriving later no longer removes anything.
        pending_path[0] = '\0';
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const fs::path& path() const { return path_; }

    void rename_to(const fs::path& target) {
        if (std::rename(path_.c_str(), target.c_str()) != 0) {
            throw std::runtime_error("cannot rename " + path_.string() + " to " + target.string() +
                                     ": " + std::strerror(errno));
        }
        // Set only after a successful rename, so a failed rename still removes the temporary file.
        kept_ = true;
    }

  private:
    fs::path path_;
    std::vector<void (*)(int)> previous_handlers_;
    bool kept_ = false;
};

// The latest time "YYYY:MM:DD hh:mm:ss" can show: 9999-12-31 23:59:59 UTC.
constexpr long latest_date_seconds = 253402300799L;

// SOURCE_DATE_EPOCH as the headers write a date, in UTC; empty when unset.
std::string date_from_environment() {
    const char* const variable = std::getenv("SOURCE_DATE_EPOCH");
    const std::string text = variable == nullptr ? "" : variable;
    // Unset and set-but-empty both give no date.
    if (text.empty()) {
        return text;
    }
    // The digit check rejects a sign, spaces or anything else, whatever parse_whole itself would
    // accept.
    const bool digits_only = text.find_first_not_of("0123456789") == std::string::npos;
    long seconds = 0;
    if (!digits_only || !parse_whole(text, 0, latest_date_seconds, seconds)) {
        throw std::runtime_error("SOURCE_DATE_EPOCH must be whole seconds since 1970-01-01 UTC, "
                                 "up to the year 9999: '" +
                                 text + "'");
    }
    const std::time_t time = seconds;
    std::tm utc{};
    gmtime_r(&time, &utc);
    char formatted[32];
    // "0" formats as "1970:01:01 00:00:00", 19 characters, which fits in the 32-byte buffer.
    std::strftime(formatted, sizeof formatted, "%Y:%m:%d %H:%M:%S", &utc);
    return formatted;
}

[[noreturn]] void fail_on(const std::string& what, const fs::path& path, const std::string& why) {
    fail(what + " " + path.string(), why);
}

void write_bytes(const fs::path& file, const OutputTarget& target, const std::string& bytes) {
    std::FILE* const stream = std::fopen(file.c_str(), "wb");
    if (stream == nullptr) {
        fail_on("cannot write", target.path, std::strerror(errno));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    // errno is saved straight after fwrite because fclose may change it. If the write went
    // through, fclose's own errno is reported; otherwise the write's.
    const int write_error = errno;
    if (std::fclose(stream) != 0 || !written) {
        fail_on("cannot write", target.path, std::strerror(written ? errno : write_error));
    }
}

} // namespace

std::optional<ImageFormat> format_of_path(const std::string& path) {
    const std::string extension = ascii_lower(fs::path(path).extension().string());
    for (const Extension& known : extensions) {
        if (extension == known.name) {
            return known.format;
        }
    }
    return std::nullopt;
}

// Checks run in order: empty path, known extension, depth for the format, then JPEG quality. Each
// failure is a UsageError.
OutputTarget resolve_output(const std::string& path, const OutputSettings& settings) {
    if (path.empty()) {
        throw UsageError("--out needs a file name");
    }
    const std::optional<ImageFormat> format = format_of_path(path);
    if (!format) {
        throw UsageError(unknown_format(path));
    }
    const ChannelDepth depth = resolved_depth(*format, settings.depth);
    if (!depth_suits(*format, depth)) {
        throw UsageError("--depth does not apply to " + path + ": " + format_name(*format));
    }
    // A quality of 0 means none was given.
    if (settings.jpeg_quality != 0 && *format != ImageFormat::jpeg) {
        throw UsageError("--jpeg-quality applies to a .jpg only, not to " + path);
    }
    // The date stays empty here; memory_target or prepare_output fills it in.
    return OutputTarget{path, *format, depth, settings.jpeg_quality, ""};
}

bool records_region(ImageFormat format) {
    return format == ImageFormat::png || format == ImageFormat::exr;
}

// Same resolution and date as a file target, but without prepare_output's folder checks.
OutputTarget memory_target(const std::string& name, const OutputSettings& settings) {
    OutputTarget target = resolve_output(name, settings);
    target.date_time = date_from_environment();
    return target;
}

OutputTarget prepare_output(OutputTarget target) {
    const std::string& path = target.path;
    const fs::path folder = folder_of(path);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw std::runtime_error("output folder does not exist: " + folder.string());
    }
    if (fs::is_directory(path, error)) {
        throw std::runtime_error("output path is a folder: " + path);
    }
    // Write and search permission on the folder are both needed to create the temporary file there
    // and to rename it.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw std::runtime_error("cannot write to output folder " + folder.string() + ": " +
                                 std::strerror(errno));
    }
    target.date_time = date_from_environment();
    return target;
}

// The callback gets the temporary path, never the target. If it throws, the target is left as it
// was and the temporary file is removed.
void write_file_through(const OutputTarget& target,
                        const std::function<void(const std::string& file)>& write) {
    TemporaryFile temporary(target.path);
    write(temporary.path().string());
    temporary.rename_to(target.path);
}

void write_bytes_through(const OutputTarget& target, const std::string& bytes) {
    write_file_through(target, [&](const std::string& file) { write_bytes(file, target, bytes); });
}

void write_pixels(const OutputTarget& target, const FileLayout& layout, const void* pixels) {
    write_bytes_through(target, encode_pixels(target, layout, pixels));
}

std::string encode_pixels(const OutputTarget& target, const FileLayout& layout,
                          const void* pixels) {
    // Encoder runtime_errors become a failure naming the output path; fail_on does not return, so
    // no value follows the catch.
    try {
        return encoded(target.format, layout, pixels);
    } catch (const std::runtime_error& error) {
        fail_on("cannot encode", target.path, error.what());
    }
}

} // namespace krender
