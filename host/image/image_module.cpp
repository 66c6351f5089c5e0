/*
 * Reaches the image module through the shared module loader and maps header pixel-type names to
 * the types the encoders write.
 */
#include "image/image_module.h"

#include "common/modules.h"

namespace krender {

namespace {

const char module_name[] = "kelmora-oiio.so";

} // namespace

const ImageModule& image_module() {
    return *static_cast<const ImageModule*>(
        module_entry(module_name, "kelmora_image_module", "OpenImageIO"));
}

// Only four names match, "float" giving float32; any other name, such as "double", leaves `type`
// unchanged and returns false.
bool pixel_type_named(const std::string& name, PixelType& type) {
    static const struct {
        const char* name;
        PixelType type;
    } named[] = {{"uint8", PixelType::uint8},
                 {"uint16", PixelType::uint16},
                 {"half", PixelType::half},
                 {"float", PixelType::float32}};
    for (const auto& entry : named) {
        if (name == entry.name) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

} // namespace krender
