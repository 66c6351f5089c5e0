// Reading the page's settings: the command line's checks, one line of reason
// per refusal, and numbers that survive the trip through a URL bit for bit.
#include "preview/page_settings.h"

#include "common/errors.h"
#include "common/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace krender::preview;

namespace {

// As a server decodes a query: '&' and '=' split it, and %2B is '+' (the
// only escape page_query() writes).
PageParameters decode_query(std::string query) {
    // The search always restarts at the front, and a '+' holds no '%', so each replacement cannot
    // form a new match; the loop ends once no %2B is left.
    for (std::string::size_type at; (at = query.find("%2B")) != std::string::npos;) {
        query.replace(at, 3, "+");
    }
    PageParameters parameters;
    std::string::size_type start = 0;
    while (start < query.size()) {
        // find() gives npos when no '&' follows, and the min clamps that to the size, so the last
        // item runs to the end. For "a=1&b=2" the items are "a=1" (end 3, next start 4) and "b=2"
        // (end 7, next start 8, which ends the loop).
        const auto end = std::min(query.find('&', start), query.size());
        const std::string item = query.substr(start, end - start);
        const auto equals = item.find('=');
        // An item with no '=' gets npos here: substr(0, npos) is the whole item, and npos + 1
        // wraps to 0, so the value is the whole item as well.
        parameters.emplace(item.substr(0, equals), item.substr(equals + 1));
        start = end + 1;
    }
    return parameters;
}

// The reason the parameters were refused, or "" when they were read.
std::string refusal_of(const PageParameters& parameters, PageSettings& settings) {
    // Only a UsageError becomes a reason; any other exception leaves this helper and fails the
    // test that called it.
    try {
        read_page_settings(parameters, settings);
    } catch (const krender::UsageError& refused) {
        return refused.what();
    }
    return "";
}

// The refusal test compares against these values to show that a refused read leaves the settings
// untouched.
PageSettings defaults() {
    PageSettings settings;
    settings.lens = {0.75f, 1.0f, 1.0f, 1.0f, 1};
    return settings;
}

// One query that must be read, with the lens values and pinhole flag it must produce.
struct Accepted {
    PageParameters given;
    kelmora_params lens;
    bool pinhole;
};

TEST(PreviewPageSettings, ReadsWhatTheCommandLineReads) {
    // Names left out keep the defaults. clip takes "off" as 0 and "on" as 1, and keeps any other
    // whole number as given, down to negatives and up to INT_MAX. amount takes "inf".
    const Accepted cases[] = {
        {{}, {0.75f, 1.0f, 1.0f, 1.0f, 1}, false},
        {{{"amount", "0.5"}}, {0.5f, 1.0f, 1.0f, 1.0f, 1}, false},
        {{{"amount", "-2"}, {"scale_x", "1e-3"}, {"scale_y", "1.5"}, {"scale_z", "0"}},
         {-2.0f, 1e-3f, 1.5f, 0.0f, 1},
         false},
        {{{"clip", "off"}}, {0.75f, 1.0f, 1.0f, 1.0f, 0}, false},
        {{{"clip", "on"}}, {0.75f, 1.0f, 1.0f, 1.0f, 1}, false},
        {{{"clip", "-7"}}, {0.75f, 1.0f, 1.0f, 1.0f, -7}, false},
        {{{"clip", "2147483647"}}, {0.75f, 1.0f, 1.0f, 1.0f, 2147483647}, false},
        {{{"pinhole", "on"}, {"amount", "inf"}},
         {std::numeric_limits<float>::infinity(), 1.0f, 1.0f, 1.0f, 1},
         true},
    };
    for (const Accepted& c : cases) {
        PageSettings settings = defaults();
        EXPECT_EQ(refusal_of(c.given, settings), "");
        PageSettings expected;
        expected.lens = c.lens;
        expected.pinhole = c.pinhole;
        // On a failure the query of what was read is printed, so the field that differs shows up.
        EXPECT_TRUE(same_settings(settings, expected)) << page_query(settings);
    }
}

TEST(PreviewPageSettings, RefusesWithOneLineNamingTheParameter) {
    // Each reason is matched as a prefix, so "amount: " for an empty value only pins the
    // parameter's name. A value holding a newline must be refused like one holding a space, and a
    // name that is too long or not plain text must not be echoed back.
    const std::pair<PageParameters, std::string> cases[] = {
        {{{"amount", "abc"}}, "amount: 'abc' is not a number"},
        {{{"amount", ""}}, "amount: "},
        {{{"scale_z", "1,5"}}, "scale_z: '1,5' is not a number"},
        {{{"clip", "1.5"}}, "clip: '1.5' is not a whole number"},
        {{{"clip", "4294967296"}}, "clip: '4294967296' is out of range"},
        {{{"pinhole", "yes"}}, "pinhole: expects on or off, not 'yes'"},
        {{{"focal", "2"}}, "unknown parameter 'focal'"},
        {{{"amount", "1"}, {"amount", "2"}}, "amount: given more than once"},
        {{{"amount", "1 2"}}, "amount: the value holds spaces"},
        {{{"amount", "0.5\nX-Injected: 1"}}, "amount: the value holds spaces"},
        {{{"amount", std::string(65, '1')}}, "amount: the value is longer than 64 characters"},
        {{{std::string(40, 'x'), "1"}}, "unknown parameter with an unreadable name"},
        {{{"am\nount", "\x80"}}, "unknown parameter with an unreadable name"},
    };
    for (const auto& [given, reason] : cases) {
        PageSettings settings = defaults();
        const std::string problem = refusal_of(given, settings);
        // rfind(reason, 0) is 0 only when the problem starts with the reason, so an empty problem,
        // meaning an accepted read, fails here.
        EXPECT_EQ(problem.rfind(reason, 0), 0u) << "got: " << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
        // This holds even for the repeated amount, where the first value could have been written
        // before the second was seen.
        EXPECT_TRUE(same_settings(settings, defaults())) << "refused settings must not change";
    }
}

TEST(PreviewPageSettings, NumbersRoundTripThroughTheQuery) {
    // The values reach the ends of float: its largest finite value, its smallest normal, a
    // subnormal near the bottom, negative zero and both infinities.
    const float values[] = {0.75f,
                            0.1f,
                            -0.5f,
                            1e-7f,
                            3.4028235e38f,
                            1.17549435e-38f,
                            1e-45f,
                            -0.0f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            0.3333333f};
    for (const float value : values) {
        PageSettings written = defaults();
        written.lens.amount = value;
        written.lens.scale_y = value;
        // Non-default clip and pinhole values make the query carry every field, not only the
        // numbers under test.
        written.lens.clip_outside = -3;
        written.pinhole = true;
        const std::string query = page_query(written);
        const PageParameters parsed = decode_query(query);
        PageSettings read = defaults();
        ASSERT_EQ(refusal_of(parsed, read), "") << query;
        EXPECT_TRUE(same_settings(read, written)) << query;
    }
}

TEST(PreviewPageSettings, NumbersAreWrittenAsTheShortestTextThatReadsBack) {
    // 16777217 has no float, so the value held is 16777216 and that is the text. 0.1f is written
    // "0.1" because that is the shortest text that reads back to the same float, even though the
    // float is not exactly one tenth.
    const std::pair<float, const char*> cases[] = {
        {0.75f, "0.75"},           {0.1f, "0.1"},          {1.0f, "1"},
        {-2.5f, "-2.5"},           {1e-7f, "1e-07"},       {16777217.0f, "16777216"},
        {0.3333333f, "0.3333333"}, {std::nanf(""), "nan"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(krender::exact_text(value), text);
    }
}

} // namespace
