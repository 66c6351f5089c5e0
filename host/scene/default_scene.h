// The scene kelmora-render renders without a scene file.
#ifndef KELMORA_RENDER_SCENE_DEFAULT_SCENE_H
#define KELMORA_RENDER_SCENE_DEFAULT_SCENE_H

#include "scene/scene.h"

namespace krender {

// A checkerboard room without a ceiling, rows of pillars and spheres, and a
// sky: full of straight lines for a lens to bend.
Scene default_scene();

} // namespace krender

#endif
