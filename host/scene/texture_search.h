// Finding a texture file where the scene file's path to it does not lead:
// as exported from another machine ("D:\projects\...\wood.jpg"), or moved
// since. As a modelling program does, the file's name alone is looked for
// beside the scene file and in the folders of a search path.
#ifndef KELMORA_RENDER_SCENE_TEXTURE_SEARCH_H
#define KELMORA_RENDER_SCENE_TEXTURE_SEARCH_H

#include <string>
#include <vector>

namespace krender {

// The folders of a search path "DIR[:DIR...]", in order, without empty ones.
std::vector<std::string> texture_search_folders(const std::string& search_path);

// The last component of a path written with '/' or '\' between folders;
// empty when it is no file name ("", "." or "..").
std::string texture_file_name(const std::string& written);

// Where the texture is: `path` itself when it is a file; else the first of
// `scene_folder` and `folders` that holds a file of its name (only that name
// is joined to a folder); else empty.
std::string find_texture_file(const std::string& path, const std::string& scene_folder,
                              const std::vector<std::string>& folders);

} // namespace krender

#endif
