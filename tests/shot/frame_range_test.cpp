// --frames: the forms it takes, the frames each gives, and the one-line
// refusals of everything else.
#include "shot/frame_range.h"

#include "common/errors.h"
#include "usage_refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace krender;

namespace {

// A range text and the exact list of frames it must give, in order.
struct GoodRange {
    const char* text;
    std::vector<int> frames;
};

// A refused text and the fragment its message must contain.
struct BadRange {
    const char* text;
    const char* says;
};

// usage_refusal returns "" when nothing is thrown, so a text that is accepted by mistake fails the
// find below without breaking the test.
std::string refusal_of(const std::string& text) {
    return usage_refusal([&] { parse_frame_range(text); });
}

} // namespace

TEST(FrameRange, GivesTheFramesOfEachForm) {
    // Steps count from the start: "1-25:12" gives 1, 13 and 25, but "1-24:12" stops at 13 because
    // 25 is past the end. "3-4:10" keeps only the start. Leading zeros are read as plain numbers.
    const GoodRange cases[] = {
        {"7", {7}},
        {"0", {0}},
        {"1-4", {1, 2, 3, 4}},
        {"5-5", {5}},
        {"1-25:12", {1, 13, 25}},
        {"1-24:12", {1, 13}},
        {"3-4:10", {3}},
        {"0010-0012", {10, 11, 12}},
        {"9999998-9999999", {9999998, 9999999}},
    };
    for (const GoodRange& good : cases) {
        SCOPED_TRACE(good.text);
        const FrameRange range = parse_frame_range(good.text);
        EXPECT_EQ(range.frames(), good.frames);
        // count and last_frame must agree with frames(); last_frame is the last frame produced,
        // not the end of the range.
        EXPECT_EQ(range.count(), static_cast<int>(good.frames.size()));
        EXPECT_EQ(range.last_frame(), good.frames.back());
    }
}

TEST(FrameRange, RefusesWithOneLine) {
    // Signs, spaces, decimals, lists and numbers past seven digits all get the general form
    // message. Only a well-formed text gets a specific one: reversed ends, a step of 0 ("1 or
    // more"), a step that is not a whole number (including negative or empty), or a step with no
    // range.
    const BadRange cases[] = {
        {"", "expects N, A-B or A-B:STEP"},
        {"-5-10", "expects N, A-B or A-B:STEP"},
        {"-5", "expects N, A-B or A-B:STEP"},
        {"1-", "expects N, A-B or A-B:STEP"},
        {"-", "expects N, A-B or A-B:STEP"},
        {"1-2-3", "expects N, A-B or A-B:STEP"},
        {"a-b", "expects N, A-B or A-B:STEP"},
        {" 1-2", "expects N, A-B or A-B:STEP"},
        {"+1-2", "expects N, A-B or A-B:STEP"},
        {"1.5-2", "expects N, A-B or A-B:STEP"},
        {"1,3", "expects N, A-B or A-B:STEP"},
        {"10000000", "expects N, A-B or A-B:STEP"},
        {"1-99999999999999999999", "expects N, A-B or A-B:STEP"},
        {"10-1", "'10-1' is reversed"},
        {"1-10:0", "the step in '1-10:0' must be 1 or more"},
        {"1-10:-2", "the step in '1-10:-2' must be a whole number"},
        {"1-10:", "the step in '1-10:' must be a whole number"},
        {"1-10:x", "the step in '1-10:x' must be a whole number"},
        {"1-10:2:3", "the step in '1-10:2:3' must be a whole number"},
        {"5:2", "a step needs a range A-B:STEP"},
    };
    for (const BadRange& bad : cases) {
        SCOPED_TRACE(bad.text);
        const std::string message = refusal_of(bad.text);
        EXPECT_NE(message.find(bad.says), std::string::npos) << message;
        // Each refusal must fit on one line.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}
