// The parent's side of reading a scene in a child process: start the child
// under limits, collect its reply within the time allowed, and say in one
// line what happened if no usable scene came back.
#include "scene/scene_reader.h"

#include "common/errors.h"
#include "common/program_files.h"
#include "common/sanitizers.h"
#include "scene/scene_file.h"
#include "scene/scene_reader_child.h"
#include "scene/scene_wire.h"

#include "common/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace krender {

namespace {

using Clock = std::chrono::steady_clock;

const int reply_descriptor = scene_reply_descriptor;

std::string seconds_text(double seconds) {
    return formatted("%g", seconds);
}

std::string memory_text(std::uint64_t bytes) {
    const std::uint64_t mib = bytes >> 20;
    return mib % 1024 == 0 ? std::to_string(mib / 1024) + " GiB" : std::to_string(mib) + " MiB";
}

// What the child is to do once forked: run a program (an argv and an
// environment made before the fork, since the child of a process with
// threads may only make async-signal-safe calls), or call a function.
struct ChildWork {
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::function<int(int reply_fd)> call;
};

// The reader running now, if any: 0 when none. Set and cleared with the
// lock held, and the reader reaped with it held, so that a process id the
// system may have given to another process is never signalled.
std::mutex running_reader_mutex;
pid_t running_reader = 0;

// With running_reader_mutex held.
void kill_running_reader() {
    kill(running_reader, SIGKILL);
    int status = 0;
    while (waitpid(running_reader, &status, 0) < 0 && errno == EINTR) {
    }
    running_reader = 0;
}

// Limits, standard streams to /dev/null, the reply file as descriptor 3
// and no other descriptor; async-signal-safe. The reply file may grow no
// larger than the memory the reader is given.
void set_up_child(const SceneReaderLimits& limits, bool limit_address_space, int reply_fd,
                  pid_t parent) {
    // Killed with its parent, however the parent ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);
    }
    const auto cpu = static_cast<rlim_t>(std::ceil(limits.seconds));
    const rlimit cpu_limit{cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &cpu_limit);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const rlimit reply_size{limits.memory_bytes, limits.memory_bytes};
    setrlimit(RLIMIT_FSIZE, &reply_size);
    if (limit_address_space) {
        const rlimit memory{limits.memory_bytes, limits.memory_bytes};
        setrlimit(RLIMIT_AS, &memory);
    }
    // Out of the way first, so that neither the standard streams nor the
    // reply descriptor can land on the other whatever descriptors were free.
    const int reply_copy = fcntl(reply_fd, F_DUPFD, reply_descriptor + 1);
    const int null_fd = open("/dev/null", O_RDWR);
    for (int standard = 0; standard <= 2; ++standard) {
        dup2(null_fd, standard);
    }
    dup2(reply_copy, reply_descriptor);
#ifdef SYS_close_range
    syscall(SYS_close_range, reply_descriptor + 1, ~0u, 0);
#endif
}

// A child in its own process: under AddressSanitizer, which reserves far more
// address space than any limit, the memory limit goes to the sanitizer's
// allocator instead, and crashes end the child by their signal.
bool limits_address_space() {
#ifdef KELMORA_UNDER_ASAN
    return false;
#else
    return true;
#endif
}

// Set in every reader's environment. A reader program that reads scenes
// through read_scene_in_child itself (kelmora-render given as the reader, or
// a program that runs itself) would start readers without end; with this
// set, it refuses instead.
const char reader_marker[] = "KELMORA_SCENE_READER_CHILD";

// The sanitizer's options for the reader: the memory limit goes to its
// allocator, and crashes end the reader by their signal.
std::string reader_sanitizer_options(const std::string& given, const SceneReaderLimits& limits) {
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

// The reader allocates tens of megabytes for a large scene, and touching
// each fresh 4 KiB page costs a fault: on huge pages, its malloc takes far
// fewer (a seventh of them for a million triangles).
std::string reader_malloc_tunables(const std::string& given) {
    return (given.empty() ? "" : given + ":") + "glibc.malloc.hugetlb=1";
}

std::vector<std::string> child_environment(const SceneReaderLimits& limits) {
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

// The reply is written to a memory file rather than a pipe: the reader
// writes it at once, without waiting for this process to take it a piece at
// a time, and this process maps it instead of copying it. It cannot shrink,
// so the mapping stays whole whatever else holds it.
int reply_file() {
    const int fd = memfd_create("kelmora-scene-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
        const int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error(std::string("cannot start the scene reader: ") +
                                 std::strerror(error));
    }
    return fd;
}

// A reply file's bytes, mapped for as long as this lives.
class MappedReply {
  public:
    MappedReply(int fd, std::size_t size) : size_(size) {
        if (size_ == 0) {
            return;
        }
        void* mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (mapped == MAP_FAILED) {
            throw std::runtime_error(std::string("cannot take the scene reader's reply: ") +
                                     std::strerror(errno));
        }
        data_ = static_cast<const std::uint8_t*>(mapped);
    }
    ~MappedReply() {
        if (data_ != nullptr) {
            munmap(const_cast<std::uint8_t*>(data_), size_);
        }
    }
    MappedReply(const MappedReply&) = delete;
    MappedReply& operator=(const MappedReply&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_;
};

class Child {
  public:
    Child(const SceneReaderLimits& limits, ChildWork& work) : reply_fd_(reply_file()) {
        const pid_t parent = getpid();
        const std::lock_guard<std::mutex> lock(running_reader_mutex);
        pid_ = fork();
        if (pid_ == 0) {
            set_up_child(limits, limits_address_space(), reply_fd_, parent);
            if (work.call) {
                _exit(work.call(reply_descriptor));
            }
            execve(work.argv[0], work.argv.data(), work.envp.data());
            _exit(127);
        }
        if (pid_ < 0) {
            const int error = errno;
            close(reply_fd_);
            throw std::runtime_error(std::string("cannot start the scene reader: ") +
                                     std::strerror(error));
        }
        running_reader = pid_;
    }
    ~Child() {
        close(reply_fd_);
        if (!reaped_) {
            kill_and_reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The child's status, once it ends; killed when the deadline passes first.
    int finish(Clock::time_point deadline, bool& killed) {
        killed = false;
        for (;;) {
            int status = 0;
            std::unique_lock<std::mutex> lock(running_reader_mutex);
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_ || (done < 0 && errno != EINTR)) {
                reaped_ = true;
                running_reader = 0;
                return done == pid_ ? status : 0;
            }
            lock.unlock();
            if (Clock::now() >= deadline && !killed) {
                kill(pid_, SIGKILL);
                killed = true;
            }
            usleep(1000);
        }
    }

    // The size of the reply the child wrote.
    std::size_t reply_size() const {
        struct stat file {};
        return fstat(reply_fd_, &file) == 0 ? static_cast<std::size_t>(file.st_size) : 0;
    }
    int reply_fd() const { return reply_fd_; }

  private:
    // Unless stop_scene_reader() reaped it already.
    void kill_and_reap() {
        const std::lock_guard<std::mutex> lock(running_reader_mutex);
        if (running_reader == pid_) {
            kill_running_reader();
        }
        reaped_ = true;
    }

    int reply_fd_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

double cpu_seconds_of_children() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// One line for a child that ended without a usable reply; empty when it
// wrote one and exited cleanly.
std::string ending_problem(int status, bool timed_out, double cpu_used,
                           const SceneReaderLimits& limits) {
    const std::string too_long = "reading took longer than " + seconds_text(limits.seconds) + " s";
    if (timed_out) {
        return too_long;
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU || (signal == SIGKILL && cpu_used >= limits.seconds)) {
            return too_long;
        }
        if (signal == SIGXFSZ) {
            return "cannot be read: the scene reader's reply is malformed (longer than " +
                   memory_text(limits.memory_bytes) + ")";
        }
        return "cannot be read: the scene reader crashed (signal " + std::to_string(signal) + ")";
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == reader_out_of_memory) {
        return "reading needs more than " + memory_text(limits.memory_bytes);
    }
    if (code != 0) {
        return "cannot be read: the scene reader failed (exit status " + std::to_string(code) + ")";
    }
    return "";
}

Scene scene_from_reply(const MappedReply& reply, const std::string& name) {
    SceneReply decoded;
    try {
        decoded = decode_reply(reply.data(), reply.size());
    } catch (const MalformedReply& malformed) {
        fail("scene " + name,
             std::string("cannot be read: the scene reader's reply is malformed (") +
                 malformed.what() + ")");
    }
    if (!decoded.refusal.empty()) {
        fail("scene " + name, decoded.refusal);
    }
    return std::move(decoded.scene);
}

Scene run_reader(const std::string& name, const SceneReaderLimits& limits, ChildWork& work) {
    const double before = cpu_seconds_of_children();
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limits.seconds));
    Child child(limits, work);
    bool killed = false;
    const int status = child.finish(deadline, killed);
    const std::string problem =
        ending_problem(status, killed, cpu_seconds_of_children() - before, limits);
    if (!problem.empty()) {
        fail("scene " + name, problem);
    }
    // The child is gone: the file holds what it wrote, and the limit on its
    // size bounds it.
    const MappedReply reply(child.reply_fd(),
                            std::min<std::size_t>(child.reply_size(), limits.memory_bytes));
    return scene_from_reply(reply, name);
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Set by use_scene_reader; empty for the reader beside this program.
std::string& chosen_reader() {
    static std::string program;
    return program;
}

} // namespace

std::string default_scene_reader() {
    return chosen_reader().empty()
               ? program_companion("kelmora-scene-reader", KELMORA_READER_DIR_FROM_PROGRAM)
               : chosen_reader();
}

void stop_scene_reader() {
    const std::lock_guard<std::mutex> lock(running_reader_mutex);
    if (running_reader > 0) {
        kill_running_reader();
    }
}

void use_scene_reader(const std::string& program) {
    chosen_reader() = program;
}

Scene read_scene_in_child(const std::string& path, const SceneReaderLimits& limits,
                          const std::string& reader) {
    if (std::getenv(reader_marker) != nullptr) {
        throw std::runtime_error("scene " + path +
                                 ": cannot be read: the scene reader started a reader of its own");
    }
    const std::string program = reader.empty() ? default_scene_reader() : reader;
    if (access(program.c_str(), X_OK) != 0) {
        fail("scene " + path, "cannot be read: cannot run the scene reader " + program + ": " +
                                  std::strerror(errno));
    }
    std::vector<std::string> arguments{program, path};
    std::vector<std::string> environment = child_environment(limits);
    ChildWork work;
    work.argv = pointers_to(arguments);
    work.envp = pointers_to(environment);
    return run_reader(path, limits, work);
}

Scene read_scene_in_fork(const std::string& name, const SceneReaderLimits& limits,
                         const std::function<Scene()>& read) {
    ChildWork work;
    work.call = [&](int reply_fd) { return reply_to_parent(reply_fd, read, name); };
    return run_reader(name, limits, work);
}

} // namespace krender
