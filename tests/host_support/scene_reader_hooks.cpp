// A scene reader for tests only: a file that starts with one of the words
// below makes it fail on purpose as a faulty reader would; any other file is
// read as kelmora-render reads it. The release reader, kelmora-scene-reader,
// has no such words.
//   kelmora-test-crash    dies of SIGSEGV
//   kelmora-test-hang     sleeps for ever
//   kelmora-test-spin     computes for ever
//   kelmora-test-memory   allocates more memory than it may
//   kelmora-test-garbage  replies with bytes that are no reply
//   kelmora-test-reread   reads the file again through a reader of its own,
//                         which is itself: it starts readers without end
//                         unless read_scene_in_child stops it
#include "scene/scene_reader.h"
#include "scene/scene_reader_child.h"
#include "scene/scene_reader_program.h"

#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// As a reader does that believes a count of billions: one allocation far
// beyond any limit the tests set.
[[noreturn]] void take_all_memory() {
    std::vector<std::unique_ptr<char[]>> hog;
    for (;;) {
        hog.emplace_back(new char[std::size_t{8} << 30]);
    }
}

int act_out(const std::string& word, const std::string& path, const char* program) {
    if (word == "kelmora-test-crash") {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    } else if (word == "kelmora-test-hang") {
        for (;;) {
            pause();
        }
    } else if (word == "kelmora-test-spin") {
        for (volatile unsigned long n = 0;; n = n + 1) {
        }
    } else if (word == "kelmora-test-memory") {
        return krender::reply_with_scene(
            krender::scene_reply_descriptor, []() -> krender::Scene { take_all_memory(); }, path);
    } else if (word == "kelmora-test-garbage") {
        const char garbage[] = "KSR2\0\xff\xff\xff\xff";
        const auto written = write(krender::scene_reply_descriptor, garbage, sizeof garbage);
        return written == static_cast<ssize_t>(sizeof garbage) ? 0
                                                               : krender::reader_reply_not_written;
    } else if (word == "kelmora-test-reread") {
        return krender::reply_with_scene(
            krender::scene_reply_descriptor,
            [&] { return krender::read_scene_in_child(path, {}, program); }, path);
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        std::string word;
        std::ifstream(argv[1]) >> word;
        const int acted = act_out(word, argv[1], argv[0]);
        if (acted >= 0) {
            return acted;
        }
    }
    return krender::run_scene_reader(argc, argv);
}
