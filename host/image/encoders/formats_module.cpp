// kelmora-formats.so's one export (image/encoders/format_encoders.h).
#include "image/encoders/exr_encoder.h"
#include "image/encoders/format_encoders.h"
#include "image/encoders/jpeg_encoder.h"
#include "image/encoders/tiff_encoder.h"

// The function-local static is built once, so every call returns the same table and its address
// stays valid for the life of the process.
extern "C" __attribute__((visibility("default"))) const void* kelmora_format_encoders() {
    static const krender::FormatEncoders encoders{krender::encode_exr, krender::encode_tiff,
                                                  krender::encode_jpeg};
    return &encoders;
}
