// SHA-256 of a file's bytes, through OpenSSL's libcrypto.
#ifndef KELMORA_RENDER_COMMON_SHA256_H
#define KELMORA_RENDER_COMMON_SHA256_H

#include <string>

namespace krender {

// The digest in lower-case hex. Throws std::runtime_error naming the file when
// it cannot be read.
std::string file_sha256(const std::string& path);

} // namespace krender

#endif
