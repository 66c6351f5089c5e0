// Calling kelmora-render's code in the test's own process, as its main does.
#ifndef KELMORA_TESTS_IN_PROCESS_H
#define KELMORA_TESTS_IN_PROCESS_H

#include <string>
#include <vector>

// An argv for the arguments, after the program name.
class CommandLine {
  public:
    explicit CommandLine(const std::vector<std::string>& arguments);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    int argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

struct RunResult {
    int exit_code = -1;
    std::string out, err;
};

// run_kelmora_render() on the arguments, its standard output and error captured.
RunResult run_in_process(const std::vector<std::string>& arguments);

#endif
