// How kelmora-render's code reports failure: by throwing, with what() the one
// line a user reads. A UsageError says the request itself cannot be carried
// out (a bad flag or value, a rule between flags): exit code 2 on the command
// line, a 400 from the live preview. Anything else derived from
// std::runtime_error is a failure on the way (a file that cannot be read or
// written, a plug-in that does not load): exit code 1, or a 500.
#ifndef KELMORA_RENDER_COMMON_ERRORS_H
#define KELMORA_RENDER_COMMON_ERRORS_H

#include <stdexcept>
#include <string>

namespace krender {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws UsageError("subject: why"); subject is the flag or parameter at fault.
[[noreturn]] void refuse_usage(const std::string& subject, const std::string& why);

// Throws std::runtime_error("subject: why"); subject is the file or thing
// that failed.
[[noreturn]] void fail(const std::string& subject, const std::string& why);

} // namespace krender

#endif
