// kelmora-scene-reader: the program kelmora-render runs, under limits, to read
// one scene file with Assimp (host/scene/scene_reader.cpp). It links only
// what reading needs, so that it starts in a fraction of the time
// kelmora-render itself would.
#include "scene/scene_reader_program.h"

#include <unistd.h>

int main(int argc, char** argv) {
    // The reply is written; no teardown of the libraries is worth waiting for.
    _exit(krender::run_scene_reader(argc, argv));
}
