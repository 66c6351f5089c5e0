// Test, benchmark and fuzzing programs do not lie beside kelmora-render:
// they open the OpenImageIO module this build made, before main runs.
#include "oiio/oiio_module.h"

namespace {

struct UseBuiltModule {
    UseBuiltModule() { krender::use_oiio_module(KELMORA_BUILT_OIIO_MODULE); }
};

const UseBuiltModule use_built_module;

} // namespace
