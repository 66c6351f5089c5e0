// Test, benchmark and fuzzing programs do not lie beside kelmora-render:
// they open the modules this build made, as chosen before main runs, each by
// its file's name, and run the image reader it made.
#include "common/modules.h"
#include "common/program_files.h"

#include <filesystem>

namespace {

void use_built(const char* path) {
    krender::use_module(std::filesystem::path(path).filename().string(), path);
}

struct UseBuiltModules {
    UseBuiltModules() {
        use_built(KELMORA_BUILT_OIIO_MODULE);
        use_built(KELMORA_BUILT_FORMATS_MODULE);
        krender::use_companion("kelmora-image-reader", KELMORA_BUILT_IMAGE_READER);
    }
};

const UseBuiltModules use_built_modules;

} // namespace
