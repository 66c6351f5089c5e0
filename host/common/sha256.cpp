/*
 * Hashes a file through OpenSSL's EVP digest interface, feeding it 64 KiB chunks, and returns the
 * digest as lower-case hex; each failure to open, set up or read goes through fail() with one
 * message.
 */
#include "common/sha256.h"

#include "common/errors.h"
#include "common/text.h"

#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace krender {

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Two hex digits per byte, so SHA-256's 32 bytes give 64 characters.
std::string hex(const unsigned char* bytes, unsigned int count) {
    std::string text;
    for (unsigned int i = 0; i < count; ++i) {
        text += formatted("%02x", bytes[i]);
    }
    return text;
}

} // namespace

std::string file_sha256(const std::string& path) {
    std::error_code error;
    // The error_code form does not throw; a missing file or a directory is refused here, before
    // opening.
    if (!std::filesystem::is_regular_file(path, error)) {
        fail(path, "cannot be read to record its SHA-256");
    }
    std::ifstream file(path, std::ios::binary);
    // The context is freed by its unique_ptr on every way out of the function.
    const DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        fail(path, "cannot be read to record its SHA-256");
    }
    std::array<char, 1 << 16> chunk;
    // The last, partial chunk makes read() fail yet leaves gcount() above zero, so that tail is
    // still hashed; the loop ends when no bytes came.
    while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
        EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(file.gcount()));
    }
    // Reaching the end sets failbit but not badbit, so only a real read error fails here.
    if (file.bad()) {
        fail(path, "cannot be read to record its SHA-256");
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return hex(digest.data(), length);
}

} // namespace krender
