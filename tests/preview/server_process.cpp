#include "server_process.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment, handed on unchanged to the spawned process.
extern char** environ;

namespace {

// Seconds after which `timeout` ends a forgotten server, and after which it
// kills one that has not ended by then.
const char* const exit_after = "600";
const char* const kill_after = "10";

using Clock = std::chrono::steady_clock;

// Appends what the pipe holds, waiting up to `milliseconds`; false at its end.
bool read_some(int fd, std::string& into, int milliseconds) {
    // A poll timeout returns true with nothing added, because the pipe is still open. Only read
    // returning 0 or an error reports its end.
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

std::string address_in(const std::string& out) {
    const auto start = out.find("http://");
    const auto end = out.find('/', start == std::string::npos ? 0 : start + 7);
    return start == std::string::npos || end == std::string::npos
               ? ""
               : out.substr(start, end + 1 - start);
}

// The pointers point into `words`, which must stay alive and unresized until the spawn has used
// them.
std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return argv;
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& arguments, const std::string& folder,
                             bool wait_for_address) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // --port 0 lets the system choose a free port, which the server then prints. The caller's
    // arguments come after these.
    std::vector<std::string> words{"timeout",          "--kill-after", kill_after, exit_after,
                                   KELMORA_RENDER_EXE, "--serve",      "--port",   "0"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The child closes the read ends; the parent closes the write ends after spawning, so reads
    // see end of file once the child side has closed them.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv = argv_of(words);
    const int failed = posix_spawnp(&pid_, "timeout", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (failed != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start kelmora-render");
    }
    // Started, loaded and listening once it prints its address.
    const auto deadline = Clock::now() + std::chrono::seconds(wait_for_address ? 60 : 0);
    while (url_.empty() && Clock::now() < deadline && read_some(out_, out_text_, 100)) {
        url_ = address_in(out_text_);
    }
    if (!url_.empty()) {
        // The port follows the last ':'; stoi stops at the trailing '/'.
        port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
    }
}

// SIGTERM, which `timeout` passes on to kelmora-render. A server that has
// not ended ten seconds later (one stuck in a sanitizer's report at exit,
// say) is killed itself: SIGKILL to `timeout` alone would leave it running.
ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        wait_for_exit(10.0);
    }
    // pid_ is still set only if timeout did not exit within ten seconds. The server is looked up
    // before timeout is killed, because timeout's children file goes away with it.
    if (pid_ > 0) {
        const pid_t server = server_pid();
        if (server > 0) {
            kill(server, SIGKILL);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
}

ServerEnd ServerProcess::wait_for_exit(double seconds) {
    ServerEnd end;
    // Output read by the constructor comes first, so the address line is part of end.out.
    end.out = out_text_;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(seconds);
    bool out_open = true, err_open = true;
    int status = 0;
    while (Clock::now() < deadline) {
        // Only stdout is waited on, for 10 ms, which paces the loop. A pipe that has reached its
        // end is not read again.
        out_open = out_open && read_some(out_, end.out, 10);
        err_open = err_open && read_some(err_, end.err, 0);
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            // A death by signal is reported as 128 plus the signal, the way shells report it:
            // SIGTERM (15) gives 143. If the process has not exited by the deadline, pid_ stays
            // set and the code and time keep ServerEnd's defaults.
            end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            // After the exit, whatever is still in the pipes is drained until each is empty or at
            // its end.
            while (out_open && read_some(out_, end.out, 0)) {
            }
            while (err_open && read_some(err_, end.err, 0)) {
            }
            break;
        }
    }
    return end;
}

ServerEnd ServerProcess::stop(int signal_number) {
    kill(pid_, signal_number);
    return wait_for_exit(10.0);
}

ServerEnd ServerProcess::end() {
    return wait_for_exit(60.0);
}

pid_t ServerProcess::server_pid() const {
    const std::string timeout_pid = std::to_string(pid_);
    // The children file of timeout's main thread, whose id equals its pid, lists that thread's
    // child processes. The first one listed is taken as the server, and 0 is returned when none
    // can be read.
    std::ifstream children("/proc/" + timeout_pid + "/task/" + timeout_pid + "/children");
    pid_t server = 0;
    return pid_ > 0 && (children >> server) ? server : 0;
}

namespace {

long status_kilobytes(pid_t process, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            // A line such as "VmRSS:     12345 kB" gives 12345: stol skips the spaces and stops at
            // " kB".
            return std::stol(line.substr(field.size()));
        }
    }
    return 0;
}

} // namespace

long ServerProcess::resident_kilobytes() const {
    const pid_t server = server_pid();
    // 0 when no server child is found; VmRSS is the current resident size, while VmHWM below is
    // the highest it has reached.
    return server == 0 ? 0 : status_kilobytes(server, "VmRSS:");
}

long ServerProcess::peak_resident_kilobytes() const {
    const pid_t server = server_pid();
    return server == 0 ? 0 : status_kilobytes(server, "VmHWM:");
}
