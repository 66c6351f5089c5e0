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

// The hidden first argument that runs kelmora-render as a scene reader:
//   kelmora-render --kelmora-scene-reader PATH
// reads PATH and writes its reply (scene/scene_wire.h) to file descriptor 3.
extern const char scene_reader_argument[];

// Reads the scene file in a child process running `reader`: by default this
// process's own executable, which must hand scene_reader_argument on to
// run_scene_reader(). Throws std::runtime_error "scene PATH: reason", one
// line, for anything but a usable scene: the reader's own refusal, a crash
// ("the scene reader crashed (signal 11)"), running out of time ("reading
// took longer than 60 s") or memory ("reading needs more than 4 GiB"), or a
// malformed reply. Leaves no process and no file behind.
Scene read_scene_in_child(const std::string& path, const SceneReaderLimits& limits,
                          const std::string& reader = "/proc/self/exe");

// The same for a file's bytes (see load_scene_bytes), read in a forked copy
// of this process that runs no other program: for the fuzzer, which has no
// kelmora-render to run.
Scene read_scene_bytes_in_child(const void* data, std::size_t size, const std::string& extension,
                                const std::string& name, const SceneReaderLimits& limits);

// The reader's side, for main(): argv is {program, scene_reader_argument,
// PATH}. Returns the process's exit status.
int run_scene_reader(int argc, char** argv);

// Runs `read` and writes its scene, or the reason it refused (the text of a
// std::exception, without a leading "scene NAME: "), to `reply_fd`. Returns
// the exit status for the reader: 0 once a reply is written, and
// reader_out_of_memory when `read` ran out of memory.
int reply_to_parent(int reply_fd, const std::function<Scene()>& read, const std::string& name);
constexpr int reader_out_of_memory = 3;

} // namespace krender

#endif
