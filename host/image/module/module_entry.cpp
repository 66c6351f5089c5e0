// The module's one export: the OpenImageIO functions kelmora-render calls
// through image/image_module.h.
#include "image/module/labels.h"
#include "image/module/textures.h"

namespace krender {

namespace {

// Implements the module interface by forwarding each call to this module's free functions; it
// holds no state of its own.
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
};

} // namespace

} // namespace krender

// C linkage and default visibility keep this symbol findable by its plain name. The object is
// returned as its ImageModule base, cast to void.
extern "C" __attribute__((visibility("default"))) const void* kelmora_image_module() {
    // Built once, on the first call, and kept for the life of the process, so the returned pointer
    // stays valid.
    static const krender::OpenImageIoFunctions functions;
    return static_cast<const krender::ImageModule*>(&functions);
}
