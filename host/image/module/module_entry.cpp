// The module's one export: the OpenImageIO functions kelmora-render calls
// through image/image_module.h.
#include "image/module/image_files.h"
#include "image/module/labels.h"
#include "image/module/plate_files.h"
#include "image/module/textures.h"

namespace krender {

namespace {

class OpenImageIoFunctions final : public ImageModule {
  public:
    bool can_draw_labels(std::string& reason) const override { return label_font_found(reason); }
    bool draw_label(Image& canvas, const Region& strip, const std::string& text,
                    std::string& reason) const override {
        return draw_label_text(canvas, strip, text, reason);
    }
    std::unique_ptr<ModuleTextures> open_texture_set() const override {
        return texture_system_textures();
    }
    bool read_info(const std::string& path, ImageFileInfo& info,
                   std::string& reason) const override {
        return read_file_info(path, info, reason);
    }
    bool read_pixels(const std::string& path, PixelType stored, void* first,
                     std::ptrdiff_t row_bytes, std::string& reason) const override {
        return read_given_pixels(path, stored, first, row_bytes, reason);
    }
    bool reads_whole(const std::string& path) const override { return decodes_whole(path); }
    FloatPixels read_plate(const std::string& path) const override {
        return read_plate_pixels(path);
    }
};

} // namespace

} // namespace krender

extern "C" __attribute__((visibility("default"))) const void* kelmora_image_module() {
    static const krender::OpenImageIoFunctions functions;
    return static_cast<const krender::ImageModule*>(&functions);
}
