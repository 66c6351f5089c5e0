// Starting a reader under limits, collecting its reply within the time
// allowed, and saying in one line what happened if it did not end cleanly.
#include "common/child_reader.h"

#include "common/reader_sandbox.h"
#include "common/reader_server.h"
#include "common/sanitizers.h"
#include "common/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef KELMORA_UNDER_ASAN
#include <sanitizer/asan_interface.h>
#endif

extern char** environ;

namespace krender {

namespace {

using Clock = std::chrono::steady_clock;

// The files a reader may hold open at once: the file it reads, the few a
// format opens beside it (an OBJ's materials, say) and the libraries the
// loader maps, one at a time.
constexpr unsigned reader_open_files = 64;

std::string seconds_text(double seconds) {
    return formatted("%g", seconds);
}

std::string memory_text(std::uint64_t bytes) {
    const std::uint64_t mib = bytes >> 20;
    return mib % 1024 == 0 ? std::to_string(mib / 1024) + " GiB" : std::to_string(mib) + " MiB";
}

// The readers running now. Added and removed with the lock held, and a
// reader reaped with it held, so that a process id the system may have given
// to another process is never signalled.
std::mutex running_readers_mutex;
std::vector<pid_t>& running_readers() {
    static std::vector<pid_t> readers;
    return readers;
}

// With running_readers_mutex held.
void forget_reader(pid_t pid) {
    std::vector<pid_t>& readers = running_readers();
    readers.erase(std::remove(readers.begin(), readers.end(), pid), readers.end());
}

// With running_readers_mutex held. Returns its wait status.
int kill_reader(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    forget_reader(pid);
    return status;
}

// A child in its own process: under AddressSanitizer, which reserves far more
// address space than any limit, the memory limit goes to the sanitizer's
// allocator instead, and crashes end the child by their signal. Under
// ThreadSanitizer, which maps its shadow memory the same way, a reader
// (built with it in that build) goes without the limit.
bool limits_address_space() {
#if defined(KELMORA_UNDER_ASAN) || defined(KELMORA_UNDER_TSAN)
    return false;
#else
    return true;
#endif
}

// How a child is started: for one read, or kept as a reader server (which
// sets the CPU limit in each copy it forks, and ends when its socket to this
// process closes rather than with the thread that started it).
enum class ChildRole { one_read, server };

// Limits, standard streams to /dev/null, the reply file (or a server's
// socket) as descriptor 3 and no other descriptor; async-signal-safe. The
// reply file may grow no larger than the memory the reader is given.
void set_up_child(const ChildLimits& limits, ChildRole role, int reply_fd, int input_fd,
                  pid_t parent) {
    if (role == ChildRole::one_read) {
        // Killed with its parent, however the parent ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        limit_cpu_time(limits.cpu_seconds);
    }
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const rlimit reply_size{limits.memory_bytes, limits.memory_bytes};
    setrlimit(RLIMIT_FSIZE, &reply_size);
    if (limits_address_space()) {
        const rlimit memory{limits.memory_bytes, limits.memory_bytes};
        setrlimit(RLIMIT_AS, &memory);
    }
    // Out of the way first, so that neither the standard streams nor the
    // reply descriptor can land on the other whatever descriptors were free.
    const int reply_copy = fcntl(reply_fd, F_DUPFD, reader_reply_descriptor + 1);
    const int input_copy =
        input_fd >= 0 ? fcntl(input_fd, F_DUPFD, reader_reply_descriptor + 1) : -1;
    const int null_fd = open("/dev/null", O_RDWR);
    for (int standard = 0; standard <= 2; ++standard) {
        dup2(null_fd, standard);
    }
    if (input_copy >= 0) {
        dup2(input_copy, 0);
    }
    dup2(reply_copy, reader_reply_descriptor);
#ifdef SYS_close_range
    syscall(SYS_close_range, reader_reply_descriptor + 1, ~0u, 0);
#endif
    confine_reader(reader_open_files);
}

// Set in every reader's environment (see inside_reader()).
const char reader_marker[] = "KELMORA_READER_CHILD";

// The sanitizer's options for the reader: the memory limit goes to its
// allocator, and crashes end the reader by their signal.
std::string reader_sanitizer_options(const std::string& given, const ChildLimits& limits) {
#ifdef KELMORA_UNDER_ASAN
    const std::string mib = std::to_string(limits.memory_bytes >> 20);
    return (given.empty() ? "" : given + ":") +
           "allocator_may_return_null=1:max_allocation_size_mb=" + mib +
           ":soft_rss_limit_mb=" + mib + ":hard_rss_limit_mb=" + mib +
           ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
           "handle_abort=0:detect_leaks=0";
#else
    (void)limits;
    return given;
#endif
}

// A reader allocates tens of megabytes for a large scene or image, and
// touching each fresh 4 KiB page costs a fault: on huge pages, its malloc
// takes far fewer (a seventh of them for a million triangles).
std::string reader_malloc_tunables(const std::string& given) {
    return (given.empty() ? "" : given + ":") + "glibc.malloc.hugetlb=1";
}

std::vector<std::string> child_environment(const ChildLimits& limits) {
    std::vector<std::string> entries{std::string(reader_marker) + "=1"};
    const std::string asan_name = "ASAN_OPTIONS=";
    const std::string tunables_name = "GLIBC_TUNABLES=";
    std::string asan, tunables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind(asan_name, 0) == 0) {
            asan = text.substr(asan_name.size());
        } else if (text.rfind(tunables_name, 0) == 0) {
            tunables = text.substr(tunables_name.size());
        } else {
            entries.push_back(text);
        }
    }
    asan = reader_sanitizer_options(asan, limits);
    if (!asan.empty()) {
        entries.push_back(asan_name + asan);
    }
    entries.push_back(tunables_name + reader_malloc_tunables(tunables));
    return entries;
}

// A memory file holding the bytes, read from its start; -1 for none.
int input_file(const std::vector<std::uint8_t>* bytes, const std::string& reader) {
    if (bytes == nullptr) {
        return -1;
    }
    const int fd = memfd_create("kelmora-reader-input", MFD_CLOEXEC);
    std::size_t written = 0;
    while (fd >= 0 && written < bytes->size()) {
        const ssize_t step = write(fd, bytes->data() + written, bytes->size() - written);
        if (step <= 0 && errno != EINTR) {
            break;
        }
        written += step > 0 ? static_cast<std::size_t>(step) : 0;
    }
    if (fd < 0 || written != bytes->size() || lseek(fd, 0, SEEK_SET) != 0) {
        const int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("cannot start the " + reader + ": " + std::strerror(error));
    }
    return fd;
}

// The reply is written to a memory file rather than a pipe: the reader
// writes it at once, without waiting for this process to take it a piece at
// a time, and this process maps it instead of copying it. It cannot shrink,
// so the mapping stays whole whatever else holds it.
int reply_file(const std::string& reader) {
    const int fd = memfd_create("kelmora-reader-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
        const int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("cannot start the " + reader + ": " + std::strerror(error));
    }
    return fd;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// What the child runs once forked: a program (an argv and an environment
// made before the fork, since the child of a process with threads may only
// make async-signal-safe calls), or a function.
struct PreparedWork {
    std::vector<std::string> arguments, environment;
    std::vector<char*> argv, envp;
    std::function<int(int reply_fd)> call;
    const std::vector<std::uint8_t>* input = nullptr;
};

class Child {
  public:
    Child(const ChildLimits& limits, PreparedWork& work, const std::string& reader)
        : reply_fd_(reply_file(reader)), input_fd_(input_file(work.input, reader)) {
        const pid_t parent = getpid();
        const std::lock_guard<std::mutex> lock(running_readers_mutex);
        pid_ = fork();
        if (pid_ == 0) {
            set_up_child(limits, ChildRole::one_read, reply_fd_, input_fd_, parent);
            if (work.call) {
                _exit(work.call(reader_reply_descriptor));
            }
            execve(work.argv[0], work.argv.data(), work.envp.data());
            _exit(127);
        }
        if (pid_ < 0) {
            const int error = errno;
            close(reply_fd_);
            close_input();
            throw std::runtime_error("cannot start the " + reader + ": " + std::strerror(error));
        }
        running_readers().push_back(pid_);
    }
    ~Child() {
        close(reply_fd_);
        close_input();
        if (!reaped_) {
            kill_and_reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The child's status, once it ends; killed when the deadline passes first.
    int finish(Clock::time_point deadline, bool& killed) {
        killed = false;
        for (int wait_us = 100;; wait_us = std::min(wait_us * 2, 2000)) {
            int status = 0;
            std::unique_lock<std::mutex> lock(running_readers_mutex);
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_ || (done < 0 && errno != EINTR)) {
                reaped_ = true;
                forget_reader(pid_);
                return done == pid_ ? status : 0;
            }
            lock.unlock();
            if (Clock::now() >= deadline && !killed) {
                kill(pid_, SIGKILL);
                killed = true;
            }
            usleep(static_cast<useconds_t>(wait_us));
        }
    }

    int reply_fd() const { return reply_fd_; }

  private:
    void close_input() {
        if (input_fd_ >= 0) {
            close(input_fd_);
            input_fd_ = -1;
        }
    }

    // Unless stop_readers() reaped it already.
    void kill_and_reap() {
        const std::lock_guard<std::mutex> lock(running_readers_mutex);
        const std::vector<pid_t>& readers = running_readers();
        if (std::find(readers.begin(), readers.end(), pid_) != readers.end()) {
            kill_reader(pid_);
        }
        reaped_ = true;
    }

    int reply_fd_;
    int input_fd_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// One line for a child that ended without a usable reply; empty when it
// wrote one and exited cleanly.
std::string ending_problem(int status, bool timed_out, double cpu_used, const ChildLimits& limits,
                           const std::string& reader) {
    const std::string too_long = "reading took longer than " + seconds_text(limits.seconds) + " s";
    if (timed_out) {
        return too_long;
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU || (signal == SIGKILL && cpu_used >= limits.cpu_seconds)) {
            return too_long;
        }
        if (signal == SIGXFSZ) {
            return "cannot be read: the " + reader + "'s reply is malformed (longer than " +
                   memory_text(limits.memory_bytes) + ")";
        }
        return "cannot be read: the " + reader + " crashed (signal " + std::to_string(signal) + ")";
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == reader_out_of_memory) {
        return "reading needs more than " + memory_text(limits.memory_bytes);
    }
    if (code != 0) {
        return "cannot be read: the " + reader + " failed (exit status " + std::to_string(code) +
               ")";
    }
    return "";
}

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

// The reply a reader that has ended wrote to `fd`: the limit on the file's
// size bounds it.
ReaderReply reply_in(int fd, const ChildLimits& limits) {
    struct stat file {};
    const std::size_t size = fstat(fd, &file) == 0 ? static_cast<std::size_t>(file.st_size) : 0;
    return ReaderReply(fd, std::min<std::size_t>(size, limits.memory_bytes));
}

// A kept reader program (common/reader_server.h): its process and this
// process's end of the socket to it.
struct KeptReader {
    pid_t pid = -1;
    int socket = -1;
};

// A kept reader's copy gets this long beyond its own time to answer
// before the server itself is taken for hung.
constexpr double kept_reader_grace_seconds = 10.0;

// Whether programs may be kept. A kept reader forks copies of a process
// that has threads (a library starts a pool as it loads), and
// ThreadSanitizer ends a copy that starts threads of its own: under it,
// every read starts the program.
constexpr bool readers_may_be_kept() {
#ifdef KELMORA_UNDER_TSAN
    return false;
#else
    return true;
#endif
}

// Held while a read goes through a kept reader.
std::mutex kept_readers_mutex;
std::vector<std::pair<std::string, KeptReader>>& kept_readers() {
    static std::vector<std::pair<std::string, KeptReader>> readers;
    return readers;
}

KeptReader& kept_reader_of(const std::string& program) {
    std::vector<std::pair<std::string, KeptReader>>& readers = kept_readers();
    for (auto& [name, reader] : readers) {
        if (name == program) {
            return reader;
        }
    }
    return readers.emplace_back(program, KeptReader{}).second;
}

// Ends a kept reader; its wait status, or -1 when stop_readers() reaped it.
int end_kept_reader(KeptReader& reader) {
    if (reader.socket >= 0) {
        close(reader.socket);
    }
    int status = -1;
    if (reader.pid > 0) {
        const std::lock_guard<std::mutex> lock(running_readers_mutex);
        const std::vector<pid_t>& running = running_readers();
        if (std::find(running.begin(), running.end(), reader.pid) != running.end()) {
            status = kill_reader(reader.pid);
        }
    }
    reader = KeptReader{};
    return status;
}

KeptReader start_kept_reader(const ReaderWork& work, const ChildLimits& limits) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error("cannot start the " + work.reader + ": " + std::strerror(errno));
    }
    std::vector<std::string> arguments{work.arguments.front(), serve_argument};
    std::vector<std::string> environment = child_environment(limits);
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<char*> envp = pointers_to(environment);
    KeptReader reader;
    reader.socket = ends[0];
    const pid_t parent = getpid();
    const std::lock_guard<std::mutex> lock(running_readers_mutex);
    reader.pid = fork();
    if (reader.pid == 0) {
        set_up_child(limits, ChildRole::server, ends[1], -1, parent);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    const int error = errno;
    close(ends[1]);
    if (reader.pid < 0) {
        close(ends[0]);
        throw std::runtime_error("cannot start the " + work.reader + ": " + std::strerror(error));
    }
    running_readers().push_back(reader.pid);
    return reader;
}

// The line for a kept reader that went away during a read.
std::string kept_reader_gone(int status, const ChildLimits& limits, const std::string& reader) {
    if (status < 0) {
        return "cannot be read: the " + reader + " was stopped";
    }
    const std::string problem = ending_problem(status, false, 0.0, limits, reader);
    return problem.empty() ? "cannot be read: the " + reader + " ended without replying" : problem;
}

// With kept_readers_mutex held.
ReaderReply run_kept_reader(const ReaderWork& work, const ChildLimits& limits) {
    KeptReader& reader = kept_reader_of(work.arguments.front());
    const int reply_fd = reply_file(work.reader);
    const int input_fd = input_file(work.input, work.reader);
    const auto close_files = [&] {
        close(reply_fd);
        if (input_fd >= 0) {
            close(input_fd);
        }
    };
    ServedRequest request{limits.seconds, limits.cpu_seconds, work.arguments};
    try {
        // A reader that has gone since the last read (stopped, or ended by
        // a signal) is started again.
        if (reader.socket < 0 || !send_served_request(reader.socket, request, reply_fd, input_fd)) {
            end_kept_reader(reader);
            reader = start_kept_reader(work, limits);
            if (!send_served_request(reader.socket, request, reply_fd, input_fd)) {
                throw std::runtime_error(
                    kept_reader_gone(end_kept_reader(reader), limits, work.reader));
            }
        }
        const auto deadline =
            Clock::now() +
            std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(limits.seconds + kept_reader_grace_seconds));
        ServedEnding ending;
        const ServedWait wait = receive_served_ending(reader.socket, deadline, ending);
        if (wait != ServedWait::ended) {
            const int status = end_kept_reader(reader);
            throw std::runtime_error(wait == ServedWait::too_late
                                         ? ending_problem(0, true, 0.0, limits, work.reader)
                                         : kept_reader_gone(status, limits, work.reader));
        }
        const std::string problem = ending_problem(ending.status, ending.timed_out != 0,
                                                   ending.cpu_seconds, limits, work.reader);
        if (!problem.empty()) {
            throw std::runtime_error(problem);
        }
        ReaderReply reply = reply_in(reply_fd, limits);
        close_files();
        return reply;
    } catch (...) {
        close_files();
        throw;
    }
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

ReaderReply::ReaderReply(int fd, std::size_t size) : size_(size) {
    if (size_ == 0) {
        return;
    }
    void* mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) {
        throw std::runtime_error(std::string("cannot take the reader's reply: ") +
                                 std::strerror(errno));
    }
    data_ = static_cast<const std::uint8_t*>(mapped);
}

ReaderReply::ReaderReply(ReaderReply&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

ReaderReply::~ReaderReply() {
    if (data_ != nullptr) {
        munmap(const_cast<std::uint8_t*>(data_), size_);
    }
}

ReaderReply run_reader(const ReaderWork& work, const ChildLimits& limits) {
    if (work.kept && !work.call && readers_may_be_kept()) {
        // While another thread reads through the kept reader, this read
        // starts a reader of its own rather than wait behind it.
        const std::unique_lock<std::mutex> lock(kept_readers_mutex, std::try_to_lock);
        if (lock.owns_lock()) {
            return run_kept_reader(work, limits);
        }
    }
    PreparedWork prepared;
    prepared.call = work.call;
    prepared.input = work.input;
    if (!work.call) {
        prepared.arguments = work.arguments;
        prepared.environment = child_environment(limits);
        prepared.argv = pointers_to(prepared.arguments);
        prepared.envp = pointers_to(prepared.environment);
    }
    const double before = cpu_seconds_of_children();
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limits.seconds));
    Child child(limits, prepared, work.reader);
    bool killed = false;
    const int status = child.finish(deadline, killed);
    const std::string problem =
        ending_problem(status, killed, cpu_seconds_of_children() - before, limits, work.reader);
    if (!problem.empty()) {
        throw std::runtime_error(problem);
    }
    return reply_in(child.reply_fd(), limits);
}

bool inside_reader() {
    return std::getenv(reader_marker) != nullptr;
}

void stop_readers() {
    const std::lock_guard<std::mutex> lock(running_readers_mutex);
    const std::vector<pid_t> readers = running_readers();
    for (const pid_t pid : readers) {
        kill_reader(pid);
    }
}

int reply_to_parent(int reply_fd, const std::function<ReplyPieces()>& make,
                    const std::function<std::vector<std::uint8_t>(const std::string&)>& refusal) {
#ifdef KELMORA_UNDER_ASAN
    __asan_set_error_report_callback(on_sanitizer_report);
#endif
    ReplyPieces reply;
    try {
        try {
            reply = make();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& refused) {
            reply.clear();
            reply.push_back(refusal(refused.what()));
        }
    } catch (const std::bad_alloc&) {
        return reader_out_of_memory;
    }
    for (const std::vector<std::uint8_t>& piece : reply) {
        if (!write_all(reply_fd, piece)) {
            return reader_reply_not_written;
        }
    }
    return 0;
}

bool reply_descriptor_open(const char* program, const char* files) {
    if (fcntl(reader_reply_descriptor, F_GETFD) >= 0) {
        return true;
    }
    std::fprintf(stderr,
                 "%s: kelmora-render runs it to read %s; it replies on descriptor %d, which is "
                 "not open\n",
                 program, files, reader_reply_descriptor);
    return false;
}

} // namespace krender
