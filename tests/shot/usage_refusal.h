// What the shot tests share: the one line a request is refused with.
#ifndef KELMORA_TESTS_SHOT_USAGE_REFUSAL_H
#define KELMORA_TESTS_SHOT_USAGE_REFUSAL_H

#include "common/errors.h"

#include <gtest/gtest.h>

#include <string>

// The message of the UsageError `request` throws; "" when it throws none.
template <typename Request> std::string usage_refusal(Request request) {
    try {
        request();
    } catch (const krender::UsageError& error) {
        return error.what();
    }
    return "";
}

// Expects `message` to be one line that names `flag` first and says `says`.
inline void expect_refusal(const std::string& message, const std::string& flag,
                           const std::string& says) {
    EXPECT_EQ(message.rfind(flag + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(says), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

#endif
