// The main of kelmora-render's test programs. They lie in the build tree
// apart from kelmora-render, so they are told where its readers are.
#include "image/image_reader.h"
#include "scene/scene_reader.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    krender::use_scene_reader(KELMORA_SCENE_READER_EXE);
    krender::use_image_reader(KELMORA_IMAGE_READER_EXE);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
