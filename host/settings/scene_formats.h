// The scene file formats Assimp reads, by extension. kelmora-render itself
// does not link Assimp (its scene reader does): it asks Assimp's C interface,
// opened for the purpose, only when its help lists the formats, so that a
// run that shows no help never loads Assimp.
#ifndef KELMORA_RENDER_SETTINGS_SCENE_FORMATS_H
#define KELMORA_RENDER_SETTINGS_SCENE_FORMATS_H

#include <string>
#include <vector>

namespace krender {

// The extensions of an Assimp extension list ("*.3ds;*.obj;..."), without
// the "*.": "3ds", "obj".
std::vector<std::string> extensions_in_list(const std::string& list);

// The extensions the Assimp library this program was built with reads;
// empty when it cannot be opened.
std::vector<std::string> assimp_extensions();

} // namespace krender

#endif
