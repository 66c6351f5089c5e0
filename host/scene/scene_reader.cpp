// The parent's side of reading a scene in a child process: start the child
// under limits, collect its reply within the time allowed, and say in one
// line what happened if no usable scene came back.
#include "scene/scene_reader.h"

#include "common/program_files.h"
#include "scene/scene_file.h"
#include "scene/scene_reader_child.h"
#include "scene/scene_wire.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELMORA_PARENT_UNDER_ASAN 1
#endif
#endif

namespace krender {

namespace {

using Clock = std::chrono::steady_clock;

const int reply_descriptor = scene_reply_descriptor;
const int largest_pipe = 1 << 20; // what Linux lets a process ask for by default

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw std::runtime_error("scene " + name + ": " + why);
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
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

// Limits, standard streams to /dev/null, the reply pipe; async-signal-safe.
void set_up_child(const SceneReaderLimits& limits, bool limit_address_space, int reply_fd) {
    const auto cpu = static_cast<rlim_t>(std::ceil(limits.seconds));
    const rlimit cpu_limit{cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &cpu_limit);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (limit_address_space) {
        const rlimit memory{limits.memory_bytes, limits.memory_bytes};
        setrlimit(RLIMIT_AS, &memory);
    }
    const int null_fd = open("/dev/null", O_RDWR);
    for (int standard = 0; standard <= 2; ++standard) {
        dup2(null_fd, standard);
    }
    if (reply_fd != reply_descriptor) {
        dup2(reply_fd, reply_descriptor);
    }
#ifdef SYS_close_range
    syscall(SYS_close_range, reply_descriptor + 1, ~0u, 0);
#endif
}

// A child in its own process: under AddressSanitizer, which reserves far more
// address space than any limit, the memory limit goes to the sanitizer's
// allocator instead, and crashes end the child by their signal.
bool limits_address_space() {
#ifdef KELMORA_PARENT_UNDER_ASAN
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

std::vector<std::string> child_environment(const SceneReaderLimits& limits) {
    std::vector<std::string> entries{std::string(reader_marker) + "=1"};
    std::string asan = "ASAN_OPTIONS=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
            asan = text + ":";
        } else {
            entries.push_back(text);
        }
    }
#ifdef KELMORA_PARENT_UNDER_ASAN
    const std::string mib = std::to_string(limits.memory_bytes >> 20);
    entries.push_back(asan + "allocator_may_return_null=1:max_allocation_size_mb=" + mib +
                      ":soft_rss_limit_mb=" + mib + ":hard_rss_limit_mb=" + mib +
                      ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                      "handle_abort=0:detect_leaks=0");
#else
    (void)limits;
    if (asan.size() > std::strlen("ASAN_OPTIONS=")) {
        entries.push_back(asan);
    }
#endif
    return entries;
}

class Child {
  public:
    Child(const SceneReaderLimits& limits, ChildWork& work) {
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("cannot start the scene reader: ") +
                                     std::strerror(errno));
        }
        pid_ = fork();
        if (pid_ == 0) {
            set_up_child(limits, limits_address_space(), pipe_fds[1]);
            if (work.call) {
                _exit(work.call(reply_descriptor));
            }
            execve(work.argv[0], work.argv.data(), work.envp.data());
            _exit(127);
        }
        close(pipe_fds[1]);
        reply_fd_ = pipe_fds[0];
        // A large pipe takes a large reply in a few turns rather than
        // hundreds, each of which waits for the other process to be run.
        fcntl(reply_fd_, F_SETPIPE_SZ, largest_pipe);
        if (pid_ < 0) {
            close(reply_fd_);
            throw std::runtime_error(std::string("cannot start the scene reader: ") +
                                     std::strerror(errno));
        }
    }
    ~Child() {
        close(reply_fd_);
        if (!reaped_) {
            kill(pid_, SIGKILL);
            wait_for_exit();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The reply up to the end of the pipe; false when the time ran out first.
    bool read_reply(Clock::time_point deadline, std::size_t largest,
                    std::vector<std::uint8_t>& reply) {
        std::vector<std::uint8_t> chunk(largest_pipe);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd waiting{reply_fd_, POLLIN, 0};
            const int ready =
                poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (ready <= 0) {
                continue; // time passing, or a signal
            }
            const ssize_t got = read(reply_fd_, chunk.data(), chunk.size());
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                return true;
            }
            if (got > 0) {
                reply.insert(reply.end(), chunk.data(), chunk.data() + got);
                if (reply.size() > largest) {
                    return true; // longer than the reader could have made: malformed
                }
            }
        }
    }

    // The child's status, once it ends; killed when the deadline passes first.
    int finish(Clock::time_point deadline, bool& killed) {
        killed = false;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return status;
            }
            if (done < 0 && errno != EINTR) {
                reaped_ = true;
                return 0;
            }
            if (Clock::now() >= deadline && !killed) {
                kill(pid_, SIGKILL);
                killed = true;
            }
            usleep(1000);
        }
    }

    void stop() { kill(pid_, SIGKILL); }

  private:
    void wait_for_exit() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

    pid_t pid_ = -1;
    int reply_fd_ = -1;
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

Scene scene_from_reply(const std::vector<std::uint8_t>& reply, const std::string& name) {
    SceneReply decoded;
    try {
        decoded = decode_reply(reply.data(), reply.size());
    } catch (const MalformedReply& malformed) {
        refuse(name, std::string("cannot be read: the scene reader's reply is malformed (") +
                         malformed.what() + ")");
    }
    if (!decoded.refusal.empty()) {
        refuse(name, decoded.refusal);
    }
    return std::move(decoded.scene);
}

Scene run_reader(const std::string& name, const SceneReaderLimits& limits, ChildWork& work) {
    const double before = cpu_seconds_of_children();
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limits.seconds));
    std::vector<std::uint8_t> reply;
    Child child(limits, work);
    const bool in_time = child.read_reply(deadline, limits.memory_bytes, reply);
    if (!in_time) {
        child.stop();
    }
    bool killed = false;
    const int status = child.finish(deadline, killed);
    const std::string problem =
        ending_problem(status, !in_time || killed, cpu_seconds_of_children() - before, limits);
    if (!problem.empty()) {
        refuse(name, problem);
    }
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
        refuse(path, "cannot be read: cannot run the scene reader " + program + ": " +
                         std::strerror(errno));
    }
    std::vector<std::string> arguments{program, path};
    std::vector<std::string> environment = child_environment(limits);
    ChildWork work;
    work.argv = pointers_to(arguments);
    work.envp = pointers_to(environment);
    return run_reader(path, limits, work);
}

Scene read_scene_bytes_in_child(const void* data, std::size_t size, const std::string& extension,
                                const std::string& name, const SceneReaderLimits& limits) {
    ChildWork work;
    work.call = [&](int reply_fd) {
        return reply_to_parent(
            reply_fd, [&] { return load_scene_bytes(data, size, extension, name); }, name);
    };
    return run_reader(name, limits, work);
}

} // namespace krender
