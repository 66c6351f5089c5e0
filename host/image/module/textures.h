// A scene's textures through OpenImageIO's TextureSystem.
#ifndef KELMORA_RENDER_IMAGE_MODULE_TEXTURES_H
#define KELMORA_RENDER_IMAGE_MODULE_TEXTURES_H

#include "image/image_module.h"

#include <memory>

namespace krender {

std::unique_ptr<ModuleTextures> texture_system_textures();

} // namespace krender

#endif
