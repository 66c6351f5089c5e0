#include "scene/texture_lookup.h"

#include "scene/texture_search.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imagecache.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <utility>

namespace krender {

struct TextureLookup::State {
    OIIO::ImageCache* cache = nullptr;
    OIIO::TextureSystem* system = nullptr;
    std::vector<OIIO::TextureSystem::TextureHandle*> handles; // null: not opened
    std::vector<bool> srgb;                                   // 8- or 16-bit images
    std::vector<bool> grey;                                   // one or two channels
    // Embedded images, read through these for as long as the cache lives.
    std::vector<std::unique_ptr<OIIO::Filesystem::IOMemReader>> readers;
    std::vector<std::vector<std::uint8_t>> bytes;
};

namespace {

float srgb_to_linear(float value) {
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

bool starts_with(const std::vector<std::uint8_t>& bytes, const std::string& start) {
    return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

// The extension of the image format the bytes start as, which OpenImageIO
// picks its reader by when it reads from memory.
std::string image_extension(const std::vector<std::uint8_t>& bytes) {
    if (starts_with(bytes, "\xff\xd8\xff")) {
        return ".jpg";
    }
    if (starts_with(bytes, "BM")) {
        return ".bmp";
    }
    if (starts_with(bytes, "GIF8")) {
        return ".gif";
    }
    if (starts_with(bytes, "II*") || starts_with(bytes, "MM")) {
        return ".tif";
    }
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF") &&
        std::string(bytes.begin() + 8, bytes.begin() + 12) == "WEBP") {
        return ".webp";
    }
    return ".png";
}

// The name the cache knows an embedded image by: no file has it.
std::string embedded_name(std::size_t index, const std::vector<std::uint8_t>& bytes) {
    return "<kelmora-render embedded texture " + std::to_string(index) + ">" +
           image_extension(bytes);
}

// Raw texels (see TextureSource) as the bytes of a PNG file, which the
// texture system then reads as it reads any image a scene carries; empty
// when they cannot be written.
std::vector<std::uint8_t> png_of_texels(const TextureSource& source) {
    const OIIO::ImageSpec spec(static_cast<int>(source.raw_width),
                               static_cast<int>(source.raw_height), 4, OIIO::TypeDesc::UINT8);
    OIIO::ImageBuf bgra(spec);
    if (!bgra.set_pixels(bgra.roi(), OIIO::TypeDesc::UINT8, source.bytes.data())) {
        return {};
    }
    const int rgba_order[4] = {2, 1, 0, 3};
    OIIO::ImageBuf rgba = OIIO::ImageBufAlgo::channels(bgra, 4, rgba_order);
    std::vector<unsigned char> file;
    OIIO::Filesystem::IOVecOutput output(file);
    rgba.set_write_ioproxy(&output);
    if (!rgba.write("raw-texels.png")) {
        return {};
    }
    return {file.begin(), file.end()};
}

// The image file bytes of an image the scene carries; empty for a file.
std::vector<std::uint8_t> embedded_image_file(const TextureSource& source) {
    return source.raw_width != 0 ? png_of_texels(source) : source.bytes;
}

// Opens the image once to see that it can be read, and how its values are
// stored; false with the reason when it cannot.
bool probe(const std::string& name, OIIO::Filesystem::IOProxy* reader, OIIO::ImageSpec& spec,
           std::string& reason) {
    OIIO::ImageSpec config;
    if (reader != nullptr) {
        config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &reader);
    }
    auto input = OIIO::ImageInput::open(name, &config);
    if (!input) {
        reason = OIIO::geterror();
        const auto end = reason.find('\n');
        reason = reason.substr(0, end);
        return false;
    }
    spec = input->spec();
    if (reader != nullptr) {
        reader->seek(0);
    }
    return true;
}

} // namespace

TextureLookup::TextureLookup() : state_(std::make_unique<State>()) {
    state_->cache = OIIO::ImageCache::create(false);
    state_->system = OIIO::TextureSystem::create(false, state_->cache);
}

// OpenImageIO 2.4's TextureSystem::destroy deletes the system through a
// pointer of the wrong type (AddressSanitizer: new-delete-type-mismatch).
// So the texture system and its cache stay for the life of the process, held
// in this list so that they count as in use, not lost; their files are
// closed, since the embedded images' bytes go with the lookup.
TextureLookup::~TextureLookup() {
    static std::mutex kept_lock;
    // Never destroyed, so that it still holds them when leaks are looked for.
    static auto* kept = new std::vector<std::pair<OIIO::TextureSystem*, OIIO::ImageCache*>>();
    state_->cache->close_all();
    const std::lock_guard<std::mutex> hold(kept_lock);
    kept->emplace_back(state_->system, state_->cache);
}

Vec3 TextureLookup::colour(std::int32_t index, TexCoord uv) const {
    OIIO::TextureSystem::TextureHandle* handle = state_->handles[static_cast<std::size_t>(index)];
    if (handle == nullptr) {
        return {};
    }
    OIIO::TextureOpt options;
    options.swrap = options.twrap = OIIO::TextureOpt::WrapPeriodic;
    options.mipmode = OIIO::TextureOpt::MipModeNoMIP;
    options.interpmode = OIIO::TextureOpt::InterpBilinear;
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    const bool grey = state_->grey[static_cast<std::size_t>(index)];
    state_->system->texture(handle, state_->system->get_perthread_info(), options, uv.u, uv.v, 0.0f,
                            0.0f, 0.0f, 0.0f, grey ? 1 : 3, rgb);
    if (grey) {
        rgb[1] = rgb[2] = rgb[0];
    }
    if (!state_->srgb[static_cast<std::size_t>(index)]) {
        return {rgb[0], rgb[1], rgb[2]};
    }
    return {srgb_to_linear(rgb[0]), srgb_to_linear(rgb[1]), srgb_to_linear(rgb[2])};
}

namespace {

std::string joined(const std::vector<std::string>& folders) {
    std::string text;
    for (const std::string& folder : folders) {
        text += (text.empty() ? "" : ", ") + folder;
    }
    return text;
}

// A texture file is looked for by its name where the scene's path to it
// does not lead; true when it is found (its path then leads to it) or is an
// image the scene carries. One warning line when it is not found.
bool locate_texture(TextureSource& source, const std::string& scene_name,
                    const std::vector<std::string>& folders, std::FILE* warnings) {
    if (!source.bytes.empty()) {
        return true;
    }
    const std::string scene_folder = std::filesystem::path(scene_name).parent_path().string();
    const std::string found = find_texture_file(source.path, scene_folder, folders);
    if (!found.empty()) {
        source.path = found;
        return true;
    }
    if (warnings != nullptr) {
        const std::string searched =
            folders.empty() ? std::string() : " or in the texture path (" + joined(folders) + ")";
        std::fprintf(warnings,
                     "kelmora-render: warning: scene %s: texture %s not found, nor \"%s\" "
                     "beside the scene%s; its materials keep their flat colour\n",
                     scene_name.c_str(), source.path.c_str(),
                     texture_file_name(source.path).c_str(), searched.c_str());
    }
    return false;
}

} // namespace

void open_textures(Scene& scene, const std::string& scene_name, std::FILE* warnings) {
    open_textures(scene, scene_name, {}, warnings);
}

void open_textures(Scene& scene, const std::string& scene_name,
                   const std::vector<std::string>& search_folders, std::FILE* warnings) {
    if (scene.textures.empty()) {
        return;
    }
    std::shared_ptr<TextureLookup> lookup(new TextureLookup());
    TextureLookup::State& state = *lookup->state_;
    for (std::size_t i = 0; i < scene.textures.size(); ++i) {
        TextureSource& source = scene.textures[i];
        if (!locate_texture(source, scene_name, search_folders, warnings)) {
            state.handles.push_back(nullptr);
            state.grey.push_back(false);
            state.srgb.push_back(false);
            continue;
        }
        std::string name = source.path;
        OIIO::Filesystem::IOMemReader* reader = nullptr;
        OIIO::ImageSpec config;
        std::vector<std::uint8_t> image = embedded_image_file(source);
        if (!image.empty()) {
            name = embedded_name(i, image);
            state.bytes.push_back(std::move(image));
            state.readers.push_back(std::make_unique<OIIO::Filesystem::IOMemReader>(
                state.bytes.back().data(), state.bytes.back().size()));
            reader = state.readers.back().get();
            config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &reader);
        }
        OIIO::ImageSpec spec;
        std::string reason;
        OIIO::TextureSystem::TextureHandle* handle = nullptr;
        if (probe(name, reader, spec, reason)) {
            if (reader != nullptr) {
                state.cache->add_file(OIIO::ustring(name), nullptr, &config);
            }
            handle = state.system->get_texture_handle(OIIO::ustring(name));
        } else if (warnings != nullptr) {
            std::fprintf(warnings,
                         "kelmora-render: warning: scene %s: texture %s cannot be read (%s); "
                         "its materials keep their flat colour\n",
                         scene_name.c_str(), source.path.c_str(), reason.c_str());
        }
        state.handles.push_back(handle);
        state.grey.push_back(spec.nchannels < 3);
        state.srgb.push_back(spec.format.basetype == OIIO::TypeDesc::UINT8 ||
                             spec.format.basetype == OIIO::TypeDesc::UINT16);
    }
    for (Material& material : scene.materials) {
        if (material.texture >= 0 &&
            state.handles[static_cast<std::size_t>(material.texture)] == nullptr) {
            material.texture = -1;
        }
    }
    scene.texture_lookup = std::move(lookup);
}

} // namespace krender
