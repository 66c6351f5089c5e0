/*
 * The reader program's main checks for its one argument and an open reply descriptor. It then
 * loads the named file and writes the scene, or the refusal, to that descriptor.
 */
#include "scene/scene_reader_program.h"

#include "scene/scene_file.h"
#include "scene/scene_reader_child.h"

#include <cstdio>
#include <string>

namespace krender {

int run_scene_reader(int argc, char** argv) {
    // argv[0] names the program in messages, with a fallback for an empty argv.
    const char* program = argc > 0 ? argv[0] : "kelmora-scene-reader";
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCENE_FILE (kelmora-render runs it to read scene files)\n",
                     program);
        return reader_misused;
    }
    if (!reply_descriptor_open(program, "scene files")) {
        return reader_misused;
    }
    const std::string path = argv[1];
    return reply_with_scene(
        scene_reply_descriptor, [&] { return load_scene_file(path); }, path);
}

} // namespace krender
