/*
 * Splits a line into words as /bin/sh does, by running printf over everything after the first
 * space and reading back NUL-ended words; if the shell cannot be started, only the first word
 * comes back.
 */
#include "shell_words.h"

#include "common/text.h"

#include <cstdio>

std::vector<std::string> shell_split(const std::string& line) {
    const auto first_space = line.find(' ');
    std::vector<std::string> words{line.substr(0, first_space)};
    if (first_space == std::string::npos) {
        return words;
    }
    const std::string script = "printf '%s\\0' " + line.substr(first_space + 1);
    FILE* shell = popen(("/bin/sh -c " + krender::shell_word(script)).c_str(), "r");
    if (shell == nullptr) {
        return words;
    }
    std::string word;
    for (int c; (c = std::fgetc(shell)) != EOF;) {
        if (c == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(c);
        }
    }
    pclose(shell);
    return words;
}
