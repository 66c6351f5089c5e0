/*
 * Runs a scene read on the reader's side and gives reply_to_parent two encoders: one for the scene
 * `read` makes, and one for the refusal text when it fails.
 */
#include "scene/scene_reader_child.h"

#include "scene/scene_wire.h"

#include <cstdint>
#include <vector>

namespace krender {

namespace {

// The reason in "scene NAME: reason", which the parent words again.
std::string reason_of(const std::string& refusal, const std::string& name) {
    // For example, name a.obj with "scene a.obj: no triangle" gives "no triangle"; text without
    // that prefix is kept whole.
    const std::string prefix = "scene " + name + ": ";
    return refusal.compare(0, prefix.size(), prefix) == 0 ? refusal.substr(prefix.size()) : refusal;
}

} // namespace

int reply_with_scene(int reply_fd, const std::function<Scene()>& read, const std::string& name) {
    return reply_to_parent(
        reply_fd,
        [&] {
            ReplyPieces pieces;
            pieces.push_back(encode_scene_reply(read()));
            return pieces;
        },
        [&](const std::string& refusal) { return encode_refusal_reply(reason_of(refusal, name)); });
}

} // namespace krender
