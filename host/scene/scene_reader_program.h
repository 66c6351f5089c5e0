// The reader program's own part: reading a scene file with Assimp. Apart
// from the reply (scene/scene_reader_child.h), which kelmora-render's forked
// readers write too, so that kelmora-render links no Assimp.
#ifndef KELMORA_RENDER_SCENE_SCENE_READER_PROGRAM_H
#define KELMORA_RENDER_SCENE_SCENE_READER_PROGRAM_H

namespace krender {

// The main of the reader program, `kelmora-scene-reader PATH`: reads PATH and
// writes the reply to scene_reply_descriptor. Run by hand, without a pipe
// there, it says so in one line on standard error and returns reader_misused.
int run_scene_reader(int argc, char** argv);

} // namespace krender

#endif
