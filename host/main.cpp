// kelmora-render: reads its command line into a plan and carries it out
// (host/run/run.cpp), or serves the live preview (host/preview/). Started
// by itself with the scene reader's flag, it is the child process that reads
// a scene file (host/scene/scene_reader.cpp).
#include "preview/preview_server.h"
#include "run/run.h"
#include "scene/scene_reader.h"
#include "scene/scene_reader_child.h"

#include <unistd.h>

int main(int argc, char** argv) {
    if (krender::is_scene_reader_call(argc, argv)) {
        // The reply is written; no teardown of the libraries is worth waiting for.
        _exit(krender::run_scene_reader(argc, argv));
    }
    return krender::run_kelmora_render(argc, argv, krender::serve_preview);
}
