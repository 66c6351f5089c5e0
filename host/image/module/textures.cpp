#include "image/module/textures.h"

#include <OpenImageIO/imagecache.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace krender {

namespace {

float srgb_to_linear(float value) {
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

// The decoded images the texture system may open, by the name it knows
// each by: no file has such a name, and none is read from a file.
std::mutex decoded_lock;
std::map<std::string, const TextureImage*>& decoded_images() {
    static std::map<std::string, const TextureImage*> images;
    return images;
}

const TextureImage* decoded_image(const std::string& name) {
    const std::lock_guard<std::mutex> hold(decoded_lock);
    const auto found = decoded_images().find(name);
    return found == decoded_images().end() ? nullptr : found->second;
}

OIIO::ImageSpec spec_of(const TextureImage& image) {
    const ImageFileInfo& info = image.info;
    OIIO::ImageSpec spec(info.width, info.height, static_cast<int>(info.channels.size()),
                         OIIO::TypeDesc(info.stored.c_str()));
    spec.x = info.x;
    spec.y = info.y;
    spec.full_x = info.full_x;
    spec.full_y = info.full_y;
    spec.full_width = info.full_width;
    spec.full_height = info.full_height;
    spec.channelnames = info.channels;
    spec.alpha_channel = info.alpha_channel;
    return spec;
}

// The texture system's reader of a decoded image: it hands over the rows
// the image reader decoded, exactly as the file's own reader would have
// given them.
class DecodedInput final : public OIIO::ImageInput {
  public:
    const char* format_name() const override { return "kelmora-decoded"; }
    bool open(const std::string& name, OIIO::ImageSpec& newspec) override {
        image_ = decoded_image(name);
        if (image_ == nullptr) {
            errorfmt("no decoded image {}", name);
            return false;
        }
        m_spec = spec_of(*image_);
        newspec = m_spec;
        return true;
    }
    bool close() override {
        image_ = nullptr;
        return true;
    }
    bool read_native_scanline(int subimage, int miplevel, int y, int /*z*/, void* data) override {
        if (image_ == nullptr || subimage != 0 || miplevel != 0 || y < m_spec.y ||
            y >= m_spec.y + m_spec.height) {
            return false;
        }
        const std::size_t row_bytes = m_spec.scanline_bytes(true);
        std::memcpy(data,
                    image_->pixels.data() + static_cast<std::size_t>(y - m_spec.y) * row_bytes,
                    row_bytes);
        return true;
    }

  private:
    const TextureImage* image_ = nullptr;
};

OIIO::ImageInput* create_decoded_input() {
    return new DecodedInput;
}

// OpenImageIO 2.4's TextureSystem::destroy deletes the system through a
// pointer of the wrong type (AddressSanitizer: new-delete-type-mismatch).
// So the texture system and its cache stay for the life of the process, held
// in this list so that they count as in use, not lost; their files are
// closed, since the decoded images go with the textures.
void keep_for_the_process(OIIO::TextureSystem* system, OIIO::ImageCache* cache) {
    static std::mutex kept_lock;
    // Never destroyed, so that it still holds them when leaks are looked for.
    static auto* kept = new std::vector<std::pair<OIIO::TextureSystem*, OIIO::ImageCache*>>();
    cache->close_all();
    const std::lock_guard<std::mutex> hold(kept_lock);
    kept->emplace_back(system, cache);
}

std::atomic<unsigned> texture_sets{0};

class TextureSystemTextures final : public ModuleTextures {
  public:
    TextureSystemTextures()
        : cache_(OIIO::ImageCache::create(false)),
          system_(OIIO::TextureSystem::create(false, cache_)), set_(texture_sets++) {}
    ~TextureSystemTextures() override {
        keep_for_the_process(system_, cache_);
        const std::lock_guard<std::mutex> hold(decoded_lock);
        for (const std::string& name : names_) {
            decoded_images().erase(name);
        }
    }
    TextureSystemTextures(const TextureSystemTextures&) = delete;
    TextureSystemTextures& operator=(const TextureSystemTextures&) = delete;

    bool add(TextureImage image, std::size_t index, std::string& reason) override {
        const bool has_pixels = !image.pixels.empty();
        grey_.push_back(image.info.channels.size() < 3);
        srgb_.push_back(image.info.stored == "uint8" || image.info.stored == "uint16");
        images_.push_back(std::move(image));
        handles_.push_back(has_pixels ? open_handle(images_.back(), index, reason) : nullptr);
        if (!has_pixels) {
            reason = "no image";
        }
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
    // Null, with the reason, when the texture system cannot open it.
    OIIO::TextureSystem::TextureHandle* open_handle(const TextureImage& image, std::size_t index,
                                                    std::string& reason) {
        const std::string name = "<kelmora-render texture set " + std::to_string(set_) + " image " +
                                 std::to_string(index) + ">";
        {
            const std::lock_guard<std::mutex> hold(decoded_lock);
            decoded_images()[name] = &image;
        }
        names_.push_back(name);
        const OIIO::ustring cached(name);
        if (!cache_->add_file(cached, create_decoded_input)) {
            reason = cache_->geterror();
            return nullptr;
        }
        return system_->get_texture_handle(cached);
    }

    OIIO::ImageCache* cache_;
    OIIO::TextureSystem* system_;
    unsigned set_;
    std::vector<OIIO::TextureSystem::TextureHandle*> handles_; // null: not opened
    std::vector<bool> srgb_;                                   // 8- or 16-bit images
    std::vector<bool> grey_;                                   // one or two channels
    std::deque<TextureImage> images_; // read by the texture system for as long as it lives
    std::vector<std::string> names_;
};

} // namespace

std::unique_ptr<ModuleTextures> texture_system_textures() {
    return std::make_unique<TextureSystemTextures>();
}

} // namespace krender
