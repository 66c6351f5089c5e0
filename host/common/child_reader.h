// Reading a user's file in a child process under limits. The libraries that
// read scene and image files are not hardened against malformed files: in a
// child, a reader that crashes, hangs or takes all memory ends the child, and
// the renderer refuses the file in one line. The child writes its reply to a
// memory file, which the parent maps once the child has ended.
#ifndef KELMORA_RENDER_COMMON_CHILD_READER_H
#define KELMORA_RENDER_COMMON_CHILD_READER_H

#include "common/reply_bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace krender {

// The descriptor a reader writes its reply to.
constexpr int reader_reply_descriptor = 3;

// Exit statuses of a reader that wrote no reply.
constexpr int reader_misused = 2;

// For a reader's main: whether its reply descriptor is open. When it is not
// (the reader run by hand), says on standard error that kelmora-render runs
// `program` to read `files` ("scene files", "image files").
bool reply_descriptor_open(const char* program, const char* files);
constexpr int reader_out_of_memory = 3;
constexpr int reader_reply_not_written = 4;

struct ChildLimits {
    std::uint64_t memory_bytes = std::uint64_t{4} << 30; // its address space, and its reply
    double seconds = 60.0;                               // its wall time
    double cpu_seconds = 60.0;                           // the CPU time of all its threads
};

// A finished reader's reply, mapped for as long as this lives.
class ReaderReply {
  public:
    ReaderReply(int fd, std::size_t size);
    ~ReaderReply();
    ReaderReply(ReaderReply&& other) noexcept;
    ReaderReply& operator=(ReaderReply&&) = delete;
    ReaderReply(const ReaderReply&) = delete;
    ReaderReply& operator=(const ReaderReply&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_;
};

// What to run in the child: a program (`arguments`, its path first), or
// else `call`, in a forked copy of this process, given the reply descriptor
// and returning the exit status. `reader` names it in messages ("the scene
// reader crashed (signal 11)").
struct ReaderWork {
    std::string reader;
    std::vector<std::string> arguments;
    std::function<int(int reply_fd)> call;
    // Bytes the reader reads on its standard input; none: /dev/null.
    const std::vector<std::uint8_t>* input = nullptr;
    // The program is started once, with --serve, and kept: it forks a copy
    // of itself for each read (common/reader_server.h). A read made while
    // another thread's goes through it starts the program for itself.
    bool kept = false;
};

// Runs the reader under the limits, standard streams on /dev/null (but the
// input given) and no
// descriptor but the reply's, and returns what it wrote. Throws
// std::runtime_error with the one-line reason (no subject) when it does not
// end cleanly: a crash, running out of time ("reading took longer than
// 60 s") or memory ("reading needs more than 4 GiB"), or failing. Leaves no
// process behind.
ReaderReply run_reader(const ReaderWork& work, const ChildLimits& limits);

// Whether this process is itself a reader run_reader started: such a reader
// starting readers of its own would start them without end.
bool inside_reader();

// Kills the readers run_reader is waiting for, if any, and reaps them: for a
// program told to stop while it reads. Their reads then fail.
void stop_readers();

// The reader's side: writes the reply `make` returns to `reply_fd`, or,
// when it throws, `refusal(reason)`'s bytes. Returns the exit status for the
// reader: 0 once a reply is written, reader_out_of_memory when it ran out of
// memory.
int reply_to_parent(int reply_fd, const std::function<ReplyPieces()>& make,
                    const std::function<std::vector<std::uint8_t>(const std::string&)>& refusal);

} // namespace krender

#endif
