/*
 * Joins subject and reason with a colon and throws, as UsageError for usage, else
 * std::runtime_error.
 */
#include "common/errors.h"

namespace krender {

void refuse_usage(const std::string& subject, const std::string& why) {
    throw UsageError(subject + ": " + why);
}

void fail(const std::string& subject, const std::string& why) {
    throw std::runtime_error(subject + ": " + why);
}

} // namespace krender
