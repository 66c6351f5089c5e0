// The main of kelmora-render's test programs. Like kelmora-render itself, a
// test program that reads a scene file starts itself as the scene reader, so
// it answers the reader's call before GoogleTest sees the command line.
#include "scene/scene_reader.h"
#include "scene/scene_reader_child.h"

#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char** argv) {
    if (krender::is_scene_reader_call(argc, argv)) {
        _exit(krender::run_scene_reader(argc, argv));
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
