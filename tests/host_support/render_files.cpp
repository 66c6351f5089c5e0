/*
 * Supports the end-to-end tests. ScratchFolder makes a unique temporary folder and removes it with
 * its contents when destroyed. render() runs the built executable with --quiet, and the readers
 * get pixels, header attributes or raw bytes back from the files it writes. render_exr chains
 * these: it renders a 32-bit float EXR into the folder and reads it back, and it throws with the
 * program's standard error if the program exits non-zero.
 */
#include "render_files.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    // mkdtemp fills in the XXXXXX inside the string's own buffer, so the edited pattern is the new
    // folder's path.
    std::string pattern = (fs::temp_directory_path() / "kelmora-render-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    fs::remove_all(path_);
}

std::vector<std::string> ScratchFolder::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted to let tests compare them with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string kelmora_render_exe() {
    return KELMORA_RENDER_EXE;
}

ProgramResult render(std::vector<std::string> arguments) {
    arguments.push_back("--quiet");
    return run_program(KELMORA_RENDER_EXE, arguments);
}

Pixels read_pixels(const std::string& path) {
    OIIO::ImageSpec config;
    // Alpha is read as stored, so a PNG's colour is not multiplied by it on reading.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = OIIO::ImageInput::open(path, &config);
    if (!input) {
        throw std::runtime_error("cannot read " + path + ": " + OIIO::geterror());
    }
    const OIIO::ImageSpec& header = input->spec();
    Pixels pixels;
    pixels.width = header.width;
    pixels.height = header.height;
    pixels.channels = header.nchannels;
    pixels.stored = header.format;
    pixels.values.resize(static_cast<std::size_t>(header.width) *
                         static_cast<std::size_t>(header.height) *
                         static_cast<std::size_t>(header.nchannels));
    // Every channel is converted to float; the file's own type is kept in stored.
    input->read_image(0, 0, 0, header.nchannels, OIIO::TypeDesc::FLOAT, pixels.values.data());
    return pixels;
}

const std::vector<FileFormat> file_formats{
    {"png", ".png", {}}, {"exr-half", ".exr", {}}, {"exr-float", ".exr", {"--exr-float"}}};

std::string file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> kelmora_attributes(const std::string& path) {
    auto input = OIIO::ImageInput::open(path);
    if (!input) {
        throw std::runtime_error("cannot read " + path + ": " + OIIO::geterror());
    }
    const std::string prefix = "kelmora:";
    std::map<std::string, std::string> attributes;
    for (const OIIO::ParamValue& attribute : input->spec().extra_attribs) {
        const std::string name = attribute.name().string();
        // Keeps only the names whose first eight characters are kelmora:.
        if (name.compare(0, prefix.size(), prefix) == 0) {
            attributes[name] = attribute.get_string();
        }
    }
    return attributes;
}

Pixels render_exr(const ScratchFolder& folder, std::vector<std::string> arguments) {
    const std::string out = folder.file("image.exr");
    // These are appended after the caller's arguments, so the output path and the float depth come
    // last.
    arguments.insert(arguments.end(), {"--out", out, "--exr-float"});
    const ProgramResult result = render(arguments);
    if (result.exit_code != 0) {
        throw std::runtime_error("kelmora-render failed: " + result.err);
    }
    return read_pixels(out);
}
