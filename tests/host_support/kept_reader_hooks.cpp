// A reader program for the tests of kept readers (common/reader_server.h).
// Started with --serve it serves reads; each read's first word says what
// the read's process does:
//   reply  writes its own process id and its parent's (the server's)
//   crash  dies of SIGSEGV
//   hang   sleeps for ever
//   fail   exits with status 5
#include "common/child_reader.h"
#include "common/reader_server.h"

#include <csignal>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

int read_one(int argc, char** argv) {
    const std::string word = argc > 1 ? argv[1] : "";
    if (word == "crash") {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    if (word == "hang") {
        for (;;) {
            pause();
        }
    }
    if (word == "fail") {
        return 5;
    }
    const std::string ids = std::to_string(getpid()) + " " + std::to_string(getppid());
    return write(krender::reader_reply_descriptor, ids.data(), ids.size()) ==
                   static_cast<ssize_t>(ids.size())
               ? 0
               : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], krender::serve_argument) == 0) {
        return krender::serve_reads(krender::reader_reply_descriptor, read_one);
    }
    return read_one(argc, argv);
}
