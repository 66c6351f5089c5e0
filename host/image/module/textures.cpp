#include "image/module/textures.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imagecache.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace krender {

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

// OpenImageIO 2.4's TextureSystem::destroy deletes the system through a
// pointer of the wrong type (AddressSanitizer: new-delete-type-mismatch).
// So the texture system and its cache stay for the life of the process, held
// in this list so that they count as in use, not lost; their files are
// closed, since the embedded images' bytes go with the textures.
void keep_for_the_process(OIIO::TextureSystem* system, OIIO::ImageCache* cache) {
    static std::mutex kept_lock;
    // Never destroyed, so that it still holds them when leaks are looked for.
    static auto* kept = new std::vector<std::pair<OIIO::TextureSystem*, OIIO::ImageCache*>>();
    cache->close_all();
    const std::lock_guard<std::mutex> hold(kept_lock);
    kept->emplace_back(system, cache);
}

class TextureSystemTextures final : public ModuleTextures {
  public:
    TextureSystemTextures()
        : cache_(OIIO::ImageCache::create(false)),
          system_(OIIO::TextureSystem::create(false, cache_)) {}
    ~TextureSystemTextures() override { keep_for_the_process(system_, cache_); }
    TextureSystemTextures(const TextureSystemTextures&) = delete;
    TextureSystemTextures& operator=(const TextureSystemTextures&) = delete;

    bool add(const TextureSource& source, std::size_t index, std::string& reason) override {
        OIIO::ImageSpec spec;
        handles_.push_back(open_handle(source, index, spec, reason));
        grey_.push_back(spec.nchannels < 3);
        srgb_.push_back(spec.format.basetype == OIIO::TypeDesc::UINT8 ||
                        spec.format.basetype == OIIO::TypeDesc::UINT16);
        return handles_.back() != nullptr;
    }

    Vec3 colour(std::size_t index, TexCoord uv) const override {
        OIIO::TextureSystem::TextureHandle* handle = handles_[index];
        if (handle == nullptr) {
            return {};
        }
        OIIO::TextureOpt options;
        options.swrap = options.twrap = OIIO::TextureOpt::WrapPeriodic;
        options.mipmode = OIIO::TextureOpt::MipModeNoMIP;
        options.interpmode = OIIO::TextureOpt::InterpBilinear;
        float rgb[3] = {0.0f, 0.0f, 0.0f};
        const bool grey = grey_[index];
        system_->texture(handle, system_->get_perthread_info(), options, uv.u, uv.v, 0.0f, 0.0f,
                         0.0f, 0.0f, grey ? 1 : 3, rgb);
        if (grey) {
            rgb[1] = rgb[2] = rgb[0];
        }
        if (!srgb_[index]) {
            return {rgb[0], rgb[1], rgb[2]};
        }
        return {srgb_to_linear(rgb[0]), srgb_to_linear(rgb[1]), srgb_to_linear(rgb[2])};
    }

  private:
    // Null, with the reason, for an image that cannot be read; a source
    // with neither a path nor bytes (one not found) is not looked at.
    OIIO::TextureSystem::TextureHandle* open_handle(const TextureSource& source, std::size_t index,
                                                    OIIO::ImageSpec& spec, std::string& reason) {
        if (source.path.empty() && source.bytes.empty()) {
            reason = "no image";
            return nullptr;
        }
        std::string name = source.path;
        OIIO::Filesystem::IOMemReader* reader = nullptr;
        OIIO::ImageSpec config;
        std::vector<std::uint8_t> image = embedded_image_file(source);
        if (!image.empty()) {
            name = embedded_name(index, image);
            bytes_.push_back(std::move(image));
            readers_.push_back(std::make_unique<OIIO::Filesystem::IOMemReader>(
                bytes_.back().data(), bytes_.back().size()));
            reader = readers_.back().get();
            config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &reader);
        }
        if (!probe(name, reader, spec, reason)) {
            return nullptr;
        }
        if (reader != nullptr) {
            cache_->add_file(OIIO::ustring(name), nullptr, &config);
        }
        return system_->get_texture_handle(OIIO::ustring(name));
    }

    OIIO::ImageCache* cache_;
    OIIO::TextureSystem* system_;
    std::vector<OIIO::TextureSystem::TextureHandle*> handles_; // null: not opened
    std::vector<bool> srgb_;                                   // 8- or 16-bit images
    std::vector<bool> grey_;                                   // one or two channels
    // Embedded images, read through these for as long as the cache lives.
    std::vector<std::unique_ptr<OIIO::Filesystem::IOMemReader>> readers_;
    std::vector<std::vector<std::uint8_t>> bytes_;
};

} // namespace

std::unique_ptr<ModuleTextures> texture_system_textures() {
    return std::make_unique<TextureSystemTextures>();
}

} // namespace krender
