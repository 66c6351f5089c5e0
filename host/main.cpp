#include "app.h"
#include "scene/scene_reader.h"
#include "scene/scene_reader_child.h"

#include <unistd.h>

int main(int argc, char** argv) {
    if (krender::is_scene_reader_call(argc, argv)) {
        // The reply is written; no teardown of the libraries is worth waiting for.
        _exit(krender::run_scene_reader(argc, argv));
    }
    return krender::run_kelmora_render(argc, argv);
}
