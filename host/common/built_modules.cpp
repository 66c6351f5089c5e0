// Test, benchmark and fuzzing programs do not lie beside kelmora-render:
// they open the modules this build made, as chosen before main runs.
#include "common/modules.h"

namespace {

struct UseBuiltModules {
    UseBuiltModules() {
        krender::use_module("kelmora-oiio.so", KELMORA_BUILT_OIIO_MODULE);
        krender::use_module("kelmora-formats.so", KELMORA_BUILT_FORMATS_MODULE);
    }
};

const UseBuiltModules use_built_modules;

} // namespace
