// Reading a scene file in a child process under limits. Assimp is not
// hardened against malformed files: in a child, a reader that crashes,
// hangs or takes all memory ends the child, and the renderer refuses the
// file in one line.
#ifndef KELMORA_RENDER_SCENE_READER_H
#define KELMORA_RENDER_SCENE_READER_H

#include "scene/scene.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace krender {

struct SceneReaderLimits {
    std::uint64_t memory_bytes = std::uint64_t{4} << 30; // address space of the reader
    double seconds = 60.0;                               // its CPU time, and the wall time
};

// The reader program kelmora-render runs: kelmora-scene-reader beside this
// program (the build tree), or else in the folder helper programs are
// installed in, relative to this program's own (../lib/kelmora from bin/).
// The path beside this program when neither exists.
std::string default_scene_reader();

// Makes `program` the reader read_scene_in_child runs when it is given none:
// for programs that do not lie where kelmora-render does, such as tests.
void use_scene_reader(const std::string& program);

// Reads the scene file in a child process running `reader` (see
// scene/scene_reader_child.h; default_scene_reader() when empty). Throws
// std::runtime_error "scene PATH: reason", one line, for anything but a
// usable scene: the reader's own refusal, a crash ("the scene reader crashed
// (signal 11)"), running out of time ("reading took longer than 60 s") or
// memory ("reading needs more than 4 GiB"), a malformed reply, or a reader
// that is not there. Leaves no process and no file behind.
Scene read_scene_in_child(const std::string& path, const SceneReaderLimits& limits,
                          const std::string& reader = "");

// Kills the reader read_scene_in_child is waiting for, if any, and reaps it:
// for a program told to stop while it reads a scene. The read then fails.
void stop_scene_reader();

// The same for the scene `read` makes (say, load_scene_bytes on a file's
// bytes), called in a forked copy of this process that runs no other
// program: for the fuzzer, which has no kelmora-render to run. `name` names
// the scene in messages.
Scene read_scene_in_fork(const std::string& name, const SceneReaderLimits& limits,
                         const std::function<Scene()>& read);

} // namespace krender

#endif
