#include "scene/texture_lookup.h"

#include "scene/texture_search.h"

#include "common/errors.h"
#include "image/image_module.h"
#include "image/image_reader.h"

#include <filesystem>
#include <utility>

namespace krender {

struct TextureLookup::State {
    std::unique_ptr<ModuleTextures> textures;
};

TextureLookup::TextureLookup() : state_(std::make_unique<State>()) {}

TextureLookup::~TextureLookup() = default;

Vec3 TextureLookup::colour(std::int32_t index, TexCoord uv) const {
    return state_->textures->colour(static_cast<std::size_t>(index), uv);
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

// The texture's image, decoded by the image reader. A file that is there
// but does not decode refuses the scene, as a scene file that does not
// read would: a render without it would pass for the one asked for.
TextureImage decoded_texture(const TextureSource& source, const std::string& scene_name) {
    try {
        return read_texture_image(source);
    } catch (const ImageRefused& refused) {
        fail("scene " + scene_name, std::string("texture ") + refused.what());
    }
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
    ModuleTextures& textures = *(lookup->state_->textures = image_module().open_texture_set());
    std::vector<bool> opened;
    for (std::size_t i = 0; i < scene.textures.size(); ++i) {
        TextureSource& source = scene.textures[i];
        // One that is not found still takes its index, and looks up black.
        const bool found = locate_texture(source, scene_name, search_folders, warnings);
        std::string reason;
        opened.push_back(
            textures.add(found ? decoded_texture(source, scene_name) : TextureImage{}, i, reason));
        if (found && !opened.back() && warnings != nullptr) {
            std::fprintf(warnings,
                         "kelmora-render: warning: scene %s: texture %s cannot be read (%s); "
                         "its materials keep their flat colour\n",
                         scene_name.c_str(), source.path.c_str(), reason.c_str());
        }
    }
    for (Material& material : scene.materials) {
        if (material.texture >= 0 && !opened[static_cast<std::size_t>(material.texture)]) {
            material.texture = -1;
        }
    }
    scene.texture_lookup = std::move(lookup);
}

} // namespace krender
