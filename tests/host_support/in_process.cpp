/*
 * Builds a null-ended argv headed by the program name and calls run_kelmora_render() in the test's
 * own process, with its standard output and error captured around the call.
 */
#include "in_process.h"

#include "cli/program.h"

#include <gtest/gtest.h>

CommandLine::CommandLine(const std::vector<std::string>& arguments) : words_{"kelmora-render"} {
    words_.insert(words_.end(), arguments.begin(), arguments.end());
    for (std::string& word : words_) {
        // Pointers are taken only once words_ is complete, because growing the vector could move
        // the strings' characters.
        pointers_.push_back(word.data());
    }
    pointers_.push_back(nullptr);
}

RunResult run_in_process(const std::vector<std::string>& arguments) {
    CommandLine command_line(arguments);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunResult result;
    result.exit_code = krender::run_kelmora_render(command_line.argc(), command_line.argv());
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}
