// kelmora-render --serve as the tests run it: a process of its own, started
// in a folder, told to stop by its process id, and killed by it if a test
// ends without stopping it. Under `timeout`, so that it cannot outlive a
// test that is itself killed.
#ifndef KELMORA_TESTS_SERVER_PROCESS_H
#define KELMORA_TESTS_SERVER_PROCESS_H

#include <string>
#include <vector>

#include <sys/types.h>

struct ServerEnd {
    int exit_code = -1;   // -1: did not exit on its own within the wait
    double seconds = 0.0; // from the signal to the exit
    std::string out, err;
};

class ServerProcess {
  public:
    // Starts kelmora-render --serve --port 0 with `arguments` in `folder` and
    // waits for the address it prints, unless told not to. On failure, url()
    // is empty and the process has ended (see end()).
    ServerProcess(const std::vector<std::string>& arguments, const std::string& folder,
                  bool wait_for_address = true);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& url() const { return url_; } // "http://127.0.0.1:PORT/"
    int port() const { return port_; }

    // kelmora-render's resident memory now (VmRSS) and at its peak (VmHWM),
    // in kilobytes (0 once it is gone).
    long resident_kilobytes() const;
    long peak_resident_kilobytes() const;
    // kelmora-render's own process id (not `timeout`'s); 0 once it is gone.
    pid_t server_pid() const;

    // Sends the signal and waits up to ten seconds for the exit.
    ServerEnd stop(int signal_number);
    // How a server that failed to start ended.
    ServerEnd end();

  private:
    ServerEnd wait_for_exit(double seconds);

    pid_t pid_ = -1; // of `timeout`, whose one child is kelmora-render
    int out_ = -1, err_ = -1;
    std::string out_text_;
    std::string url_;
    int port_ = 0;
};

#endif
