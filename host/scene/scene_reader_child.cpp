#include "scene/scene_reader_child.h"

#include "common/sanitizers.h"
#include "scene/scene_file.h"
#include "scene/scene_wire.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#ifdef KELMORA_UNDER_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace krender {

namespace {

bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t step = write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(step);
    }
    return true;
}

// The reason in "scene NAME: reason", which the parent words again.
std::string reason_of(const std::string& refusal, const std::string& name) {
    const std::string prefix = "scene " + name + ": ";
    return refusal.compare(0, prefix.size(), prefix) == 0 ? refusal.substr(prefix.size()) : refusal;
}

#ifdef KELMORA_UNDER_ASAN
// AddressSanitizer reports an allocation it cannot serve (beyond the size or
// the memory it was given, see the parent's options) and ends the process;
// this reader then ends with the status that says so.
void on_sanitizer_report(const char* report) {
    for (const char* sign : {"out of memory", "allocation-size-too-big", "rss-limit-exceeded",
                             "allocation size exceeds"}) {
        if (std::strstr(report, sign) != nullptr) {
            _exit(reader_out_of_memory);
        }
    }
}
#endif

} // namespace

int reply_to_parent(int reply_fd, const std::function<Scene()>& read, const std::string& name) {
#ifdef KELMORA_UNDER_ASAN
    __asan_set_error_report_callback(on_sanitizer_report);
#endif
    std::vector<std::uint8_t> reply;
    try {
        try {
            reply = encode_scene_reply(read());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& refusal) {
            reply = encode_refusal_reply(reason_of(refusal.what(), name));
        }
    } catch (const std::bad_alloc&) {
        return reader_out_of_memory;
    }
    return write_all(reply_fd, reply) ? 0 : reader_reply_not_written;
}

} // namespace krender
