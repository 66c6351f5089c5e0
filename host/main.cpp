#include "app.h"
#include "scene/scene_reader.h"
#include "scene/scene_reader_child.h"

int main(int argc, char** argv) {
    if (krender::is_scene_reader_call(argc, argv)) {
        return krender::run_scene_reader(argc, argv);
    }
    return krender::run_kelmora_render(argc, argv);
}
