// Keyed flag values: what they refuse, and the exact value at each frame (on
// keys, between them, outside them, under each easing), and the text that
// renders one frame again.
#include "shot/keyed_value.h"

#include "common/errors.h"
#include "usage_refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace krender;

namespace {

struct BadKeys {
    const char* text;
    std::size_t components;
    const char* says;
};

struct ValueAt {
    int frame;
    float value;
};

struct EasedKeys {
    const char* text;
    std::vector<ValueAt> values;
};

std::string refusal_of(const std::string& text, std::size_t components) {
    return usage_refusal([&] { KeyedValue::parse("--flag", text, components); });
}

std::uint32_t bits(float value) {
    std::uint32_t stored = 0;
    std::memcpy(&stored, &value, sizeof stored);
    return stored;
}

// The value a share of the way from a to b, as the keys' rule works it out.
float expected_between(float a, float b, double share) {
    const auto start = static_cast<double>(a);
    return static_cast<float>(start + (static_cast<double>(b) - start) * share);
}

} // namespace

TEST(KeyedValue, RefusesBadKeysInOneLine) {
    const BadKeys cases[] = {
        {"", 1, "expects VALUE or keys VALUE@FRAME"},
        {"x", 1, "'x' in 'x' is not a number"},
        {"1,2", 1, "expects VALUE or keys"},
        {"0@1,0.5", 1, "'0.5' in '0@1,0.5' is not one key"},
        {"0@1@2", 1, "is not one key"},
        {"0@", 1, "needs a frame from 0 to"},
        {"0@x", 1, "needs a frame from 0 to"},
        {"0@-1", 1, "needs a frame from 0 to"},
        {"0@1.5", 1, "needs a frame from 0 to"},
        {"0@99999999", 1, "needs a frame from 0 to"},
        {"@1", 1, "'' in '@1' is not a number"},
        {"zero@1", 1, "'zero' in 'zero@1' is not a number"},
        {"inf@1,0@2", 1, "the key 'inf@1' in 'inf@1,0@2' must be finite"},
        {"0@1,nan@2", 1, "must be finite"},
        {"0@5,1@5", 1, "frame 5 is keyed twice"},
        {"0@5,1@3", 1, "must be in frame order: frame 3 comes after frame 5"},
        {"0@1,1@9:bounce", 1, "unknown easing ':bounce'"},
        {"0@1,1@9:", 1, "unknown easing ':'"},
        {"0.5:ease", 1, "an easing applies to keys only (VALUE@FRAME,...)"},
        {"0,1@1,2,1,5@48", 3, "expects X,Y,Z or keys X,Y,Z@FRAME"},
        {"0,1,5@1,2,1@5,5", 3, "'2,1@5,5' in '0,1,5@1,2,1@5,5' is not one key"},
        {"0,1,5", 1, "expects VALUE or keys"},
        {"1,2", 3, "expects X,Y,Z or keys"},
        {"0,1,5@3,2,1,5@3", 3, "frame 3 is keyed twice"},
    };
    for (const BadKeys& bad : cases) {
        SCOPED_TRACE(bad.text);
        const std::string message = refusal_of(bad.text, bad.components);
        expect_refusal(message, "--flag", bad.says);
    }
}

TEST(KeyedValue, AConstantIsReadAsTheFlagAlwaysReadIt) {
    const KeyedFloat amount = parse_keyed_float("--amount", "0.75");
    EXPECT_FALSE(amount.value.keyed());
    for (const int frame : {0, 1, 1000}) {
        EXPECT_EQ(bits(amount.at(frame)), bits(0.75f));
    }
    // Any float, as before: the lens uses even a non-finite amount as given.
    EXPECT_TRUE(std::isinf(parse_keyed_float("--amount", "inf").at(3)));
    const Vec3 eye = parse_keyed_vec3("--eye", "0,1.5,-5").at(9);
    EXPECT_EQ(bits(eye.x), bits(0.0f));
    EXPECT_EQ(bits(eye.y), bits(1.5f));
    EXPECT_EQ(bits(eye.z), bits(-5.0f));
}

// Key values that no float sum lands on by chance: on their frames the value
// is the key's own bits, between them the double worked out and rounded
// once, outside them the nearest key's.
TEST(KeyedValue, KeysHoldExactlyAndTheFramesBetweenRoundOnce) {
    const float a = 0.1f, b = 0.7f, c = -3.3f;
    const KeyedFloat keyed = parse_keyed_float("--amount", "0.1@10,0.7@13,-3.3@20");
    EXPECT_TRUE(keyed.value.keyed());
    const ValueAt cases[] = {
        {0, a},
        {9, a},
        {10, a},
        {11, expected_between(a, b, 1.0 / 3.0)},
        {12, expected_between(a, b, 2.0 / 3.0)},
        {13, b},
        {14, expected_between(b, c, 1.0 / 7.0)},
        {19, expected_between(b, c, 6.0 / 7.0)},
        {20, c},
        {21, c},
        {9999999, c},
    };
    for (const ValueAt& value : cases) {
        SCOPED_TRACE(value.frame);
        EXPECT_EQ(bits(keyed.at(value.frame)), bits(value.value));
    }
    // A hold between equal keys stays the keys' exact value.
    const KeyedFloat hold = parse_keyed_float("--focal", "0.3@1,0.3@100");
    for (const int frame : {1, 2, 37, 99}) {
        EXPECT_EQ(bits(hold.at(frame)), bits(0.3f));
    }
}

TEST(KeyedValue, EachEasingLeavesAndReachesTheKeysAsItSays) {
    const EasedKeys cases[] = {
        {"0@0,1@4", {{0, 0.0f}, {1, 0.25f}, {2, 0.5f}, {3, 0.75f}, {4, 1.0f}}},
        {"0@0,1@4:linear", {{1, 0.25f}, {2, 0.5f}, {3, 0.75f}}},
        {"0@0,1@4:ease", {{0, 0.0f}, {1, 0.15625f}, {2, 0.5f}, {3, 0.84375f}, {4, 1.0f}}},
        {"0@0,1@4:ease-in", {{0, 0.0f}, {1, 0.0625f}, {2, 0.25f}, {3, 0.5625f}, {4, 1.0f}}},
        {"0@0,1@4:ease-out", {{0, 0.0f}, {1, 0.4375f}, {2, 0.75f}, {3, 0.9375f}, {4, 1.0f}}},
        // Each pair of keys eases on its own: slow out of and into every key.
        {"0@0,1@2,0@4:ease", {{1, 0.5f}, {2, 1.0f}, {3, 0.5f}}},
        {"5@7:ease", {{0, 5.0f}, {7, 5.0f}, {100, 5.0f}}},
    };
    for (const EasedKeys& eased_keys : cases) {
        SCOPED_TRACE(eased_keys.text);
        const KeyedFloat keyed = parse_keyed_float("--amount", eased_keys.text);
        for (const ValueAt& value : eased_keys.values) {
            SCOPED_TRACE(value.frame);
            EXPECT_EQ(bits(keyed.at(value.frame)), bits(value.value));
        }
    }
    for (const Easing easing : {Easing::linear, Easing::ease, Easing::ease_in, Easing::ease_out}) {
        EXPECT_EQ(eased(easing, 0.0), 0.0);
        EXPECT_EQ(eased(easing, 1.0), 1.0);
    }
}

TEST(KeyedValue, VectorsMoveEachComponentBetweenTheirKeys) {
    const KeyedVec3 eye = parse_keyed_vec3("--eye", "0,1,5@1,2,1,5@5:ease-in");
    EXPECT_EQ(eye.value.easing(), Easing::ease_in);
    ASSERT_EQ(eye.value.keys().size(), 2u);
    const Vec3 start = eye.at(1), middle = eye.at(3), end = eye.at(5);
    EXPECT_EQ(bits(start.x), bits(0.0f));
    EXPECT_EQ(bits(middle.x), bits(0.5f)); // a quarter of the way: (1/2)^2 of 2
    EXPECT_EQ(bits(middle.y), bits(1.0f));
    EXPECT_EQ(bits(middle.z), bits(5.0f));
    EXPECT_EQ(bits(end.x), bits(2.0f));
    EXPECT_EQ(eye.text_at(3), "0.5,1,5");
}

// Each frame's image records the value as constant text: read back as the
// same flag, it gives the same bits on any frame.
TEST(KeyedValue, TheTextAtAFrameReadsBackAsTheSameValue) {
    const KeyedFloat keyed = parse_keyed_float("--amount", "0.1@1,0.7@48:ease");
    EXPECT_EQ(keyed.text_at(1), "0.1");
    EXPECT_EQ(keyed.text_at(48), "0.7");
    for (int frame = 0; frame <= 50; ++frame) {
        SCOPED_TRACE(frame);
        const KeyedFloat again = parse_keyed_float("--amount", keyed.text_at(frame));
        EXPECT_FALSE(again.value.keyed());
        EXPECT_EQ(bits(again.at(0)), bits(keyed.at(frame)));
    }
    const KeyedVec3 eye = parse_keyed_vec3("--eye", "0.1,0.2,0.3@1,-7,1e-7,3@9");
    for (int frame = 1; frame <= 9; ++frame) {
        SCOPED_TRACE(frame);
        const Vec3 value = eye.at(frame);
        const Vec3 again = parse_keyed_vec3("--eye", eye.text_at(frame)).at(0);
        EXPECT_EQ(bits(again.x), bits(value.x));
        EXPECT_EQ(bits(again.y), bits(value.y));
        EXPECT_EQ(bits(again.z), bits(value.z));
    }
}
