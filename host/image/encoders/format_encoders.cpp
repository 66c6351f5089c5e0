/*
 * Gets the formats module's encoder table through module_entry, by the module's file name and
 * export name.
 */
#include "image/encoders/format_encoders.h"

#include "common/modules.h"

namespace krender {

namespace {

const char module_name[] = "kelmora-formats.so";

} // namespace

const FormatEncoders& format_encoders() {
    return *static_cast<const FormatEncoders*>(
        module_entry(module_name, "kelmora_format_encoders", "image formats"));
}

} // namespace krender
