// The bytes of a reader's reply, as a child process writes them and its
// parent takes them apart. Both ends are this program on one machine, so
// numbers are in its own byte order; the reading end still trusts nothing it
// receives: every count is checked against the bytes there are before any
// allocation.
#ifndef KELMORA_RENDER_COMMON_REPLY_BYTES_H
#define KELMORA_RENDER_COMMON_REPLY_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace krender {

// A reply that is not one its writer could have written for a usable
// result; what() says what is wrong with it.
struct MalformedReply : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The bytes of a reply, in pieces written one after the other: a large
// piece (an image's pixels) is written from where it was made.
using ReplyPieces = std::vector<std::vector<std::uint8_t>>;

// Writes a reply's bytes or, counting, only how many there are.
class ReplyWriter {
  public:
    explicit ReplyWriter(bool counting) : counting_(counting) {}

    template <typename T> void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        put_bytes(&value, sizeof value);
    }
    template <typename T> void put_array(const std::vector<T>& values) {
        put_bytes(values.data(), values.size() * sizeof(T));
    }
    void put_text(const std::string& text) {
        put(static_cast<std::uint32_t>(text.size()));
        put_bytes(text.data(), text.size());
    }
    void put_bytes(const void* data, std::size_t size) {
        size_ += size;
        if (!counting_) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            bytes_.insert(bytes_.end(), bytes, bytes + size);
        }
    }
    std::size_t size() const { return size_; }
    void reserve(std::size_t size) { bytes_.reserve(size); }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    bool counting_;
    std::size_t size_ = 0;
    std::vector<std::uint8_t> bytes_;
};

class ReplyReader {
  public:
    ReplyReader(const std::uint8_t* data, std::size_t size) : next_(data), left_(size) {}

    template <typename T> T get() {
        T value;
        get_bytes(&value, sizeof value);
        return value;
    }
    // `count` values, once the bytes for all of them are known to be there.
    template <typename T> std::vector<T> get_array(std::uint64_t count, const char* what) {
        if (count > left_ / sizeof(T)) {
            throw MalformedReply(std::string("more ") + what + " than the reply holds");
        }
        std::vector<T> values(static_cast<std::size_t>(count));
        get_bytes(values.data(), values.size() * sizeof(T));
        return values;
    }
    std::string get_text(std::size_t longest, const char* what) {
        const auto size = get<std::uint32_t>();
        if (size > longest) {
            throw MalformedReply(std::string(what) + " longer than " + std::to_string(longest) +
                                 " bytes");
        }
        const std::vector<char> text = get_array<char>(size, what);
        return {text.begin(), text.end()};
    }
    void get_bytes(void* into, std::size_t size) {
        if (size > left_) {
            throw MalformedReply("cut short");
        }
        if (size > 0) {
            std::memcpy(into, next_, size);
        }
        next_ += size;
        left_ -= size;
    }
    std::size_t left() const { return left_; }

  private:
    const std::uint8_t* next_;
    std::size_t left_;
};

} // namespace krender

#endif
