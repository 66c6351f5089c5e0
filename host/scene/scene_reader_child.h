// How main() tells a scene reader's command line from a user's.
#ifndef KELMORA_RENDER_SCENE_READER_CHILD_H
#define KELMORA_RENDER_SCENE_READER_CHILD_H

namespace krender {

// Whether argv[1] is scene_reader_argument (see scene_reader.h).
bool is_scene_reader_call(int argc, char** argv);

} // namespace krender

#endif
