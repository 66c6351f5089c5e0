// The words a POSIX shell makes of a command line, for tests that run the
// command the preview page shows.
#ifndef KELMORA_TESTS_SHELL_WORDS_H
#define KELMORA_TESTS_SHELL_WORDS_H

#include <string>
#include <vector>

// Splits by running /bin/sh on the line (the first word is kept as it is).
std::vector<std::string> shell_split(const std::string& line);

#endif
