// The parent's side of reading a scene in a child process: the child's
// reply taken apart, and one line for a scene that did not come back.
#include "scene/scene_reader.h"

#include "common/child_reader.h"
#include "common/errors.h"
#include "common/program_files.h"
#include "scene/scene_reader_child.h"
#include "scene/scene_wire.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace krender {

namespace {

// The same reader name is given to run_reader for a separate reader program and for a forked one.
const char scene_reader_name[] = "scene reader";

// The one seconds figure bounds both wall time and CPU time, so 60 allows 60 s of each.
ChildLimits child_limits(const SceneReaderLimits& limits) {
    ChildLimits child;
    child.memory_bytes = limits.memory_bytes;
    child.seconds = limits.seconds;
    child.cpu_seconds = limits.seconds;
    return child;
}

// A malformed reply and a refusal are both reported through fail under "scene NAME". decode_reply
// never returns an empty refusal for a refusal reply, so an empty refusal here means a scene
// reply, whose scene is moved out.
Scene scene_from_reply(const ReaderReply& reply, const std::string& name) {
    SceneReply decoded;
    try {
        decoded = decode_reply(reply.data(), reply.size());
    } catch (const MalformedReply& malformed) {
        fail("scene " + name,
             std::string("cannot be read: the scene reader's reply is malformed (") +
                 malformed.what() + ")");
    }
    if (!decoded.refusal.empty()) {
        fail("scene " + name, decoded.refusal);
    }
    return std::move(decoded.scene);
}

Scene run_scene_reader(const std::string& name, const SceneReaderLimits& limits,
                       const ReaderWork& work) {
    const ReaderReply reply = [&] {
        // Running out of memory in the parent passes on as bad_alloc. Any other runtime_error from
        // running the child is reworded under the scene's name.
        try {
            return run_reader(work, child_limits(limits));
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::runtime_error& problem) {
            fail("scene " + name, problem.what());
        }
    }();
    return scene_from_reply(reply, name);
}

// Set by use_scene_reader; empty for the reader beside this program.
std::string& chosen_reader() {
    // A function-local static, built on first call. use_scene_reader writes it and
    // default_scene_reader reads it.
    static std::string program;
    return program;
}

} // namespace

std::string default_scene_reader() {
    return chosen_reader().empty()
               ? program_companion("kelmora-scene-reader", KELMORA_READER_DIR_FROM_PROGRAM)
               : chosen_reader();
}

void stop_scene_reader() {
    stop_readers();
}

void use_scene_reader(const std::string& program) {
    chosen_reader() = program;
}

Scene read_scene_in_child(const std::string& path, const SceneReaderLimits& limits,
                          const std::string& reader) {
    // A process that is itself a reader will not start another.
    if (inside_reader()) {
        throw std::runtime_error("scene " + path +
                                 ": cannot be read: the scene reader started a reader of its own");
    }
    const std::string program = reader.empty() ? default_scene_reader() : reader;
    // This check comes before running, so a missing or non-executable program is reported with the
    // errno text from access.
    if (access(program.c_str(), X_OK) != 0) {
        fail("scene " + path, "cannot be read: cannot run the scene reader " + program + ": " +
                                  std::strerror(errno));
    }
    ReaderWork work;
    work.reader = scene_reader_name;
    work.arguments = {program, path};
    return run_scene_reader(path, limits, work);
}

Scene read_scene_in_fork(const std::string& name, const SceneReaderLimits& limits,
                         const std::function<Scene()>& read) {
    ReaderWork work;
    work.reader = scene_reader_name;
    // Runs in the forked copy. Its return value is the reader's exit status from reply_with_scene.
    work.call = [&](int reply_fd) { return reply_with_scene(reply_fd, read, name); };
    return run_scene_reader(name, limits, work);
}

} // namespace krender
