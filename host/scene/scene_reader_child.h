// The scene reader's side of read_scene_in_child (scene/scene_reader.h):
// the reply that the kelmora-scene-reader program (scene_reader_program.h)
// and a forked reader write.
#ifndef KELMORA_RENDER_SCENE_READER_CHILD_H
#define KELMORA_RENDER_SCENE_READER_CHILD_H

#include "common/child_reader.h"
#include "scene/scene.h"

#include <functional>
#include <string>

namespace krender {

// The descriptor a reader writes its reply to: a file its parent reads once
// the reader has ended.
constexpr int scene_reply_descriptor = reader_reply_descriptor;

// Runs `read` and writes its scene, or the reason it refused (the text of a
// std::exception, without a leading "scene NAME: "), to `reply_fd`. Returns
// the exit status for the reader: 0 once a reply is written, and
// reader_out_of_memory when `read` ran out of memory.
int reply_with_scene(int reply_fd, const std::function<Scene()>& read, const std::string& name);

} // namespace krender

#endif
