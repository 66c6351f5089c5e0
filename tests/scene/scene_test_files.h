// What the scene stage's tests share: the scenes they read, through the
// scene reader program as kelmora-render reads them.
#ifndef KELMORA_TESTS_SCENE_TEST_FILES_H
#define KELMORA_TESTS_SCENE_TEST_FILES_H

#include "scene/scene_reader.h"

#include <string>

namespace krender_test {

inline std::string animated_scene_path() {
    return std::string(KELMORA_SCENE_DIR) + "/animated.gltf";
}

inline krender::Scene read_scene(const std::string& path) {
    krender::SceneReaderLimits limits;
    limits.memory_bytes = std::uint64_t{1} << 30;
    return krender::read_scene_in_child(path, limits);
}

} // namespace krender_test

#endif
