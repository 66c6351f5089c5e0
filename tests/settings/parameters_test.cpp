// The parameter table: each row's value reads back from its own text, names
// and flags are each one setting's, and keys over frames give each frame its
// value.
#include "common/errors.h"
#include "settings/parameters.h"

#include <gtest/gtest.h>

#include <set>

using namespace krender;

namespace {

Settings given(std::vector<std::pair<ParamId, std::string>> values) {
    Settings settings;
    for (const auto& [id, text] : values) {
        assign_parameter(parameter(id), settings, text, parameter(id).flag);
    }
    return settings;
}

} // namespace

// A row whose kind lacks a reader or a writer, or whose field is another's,
// fails here: each value's text, read back, gives the same text, and marks
// only that row given.
TEST(ParameterTable, EveryValueReadsBackFromItsOwnText) {
    Settings defaults;
    defaults.sweep = AmountSweep{0.0f, 1.0f, 3};
    defaults.frames = "1-3";
    defaults.depth = "16";
    defaults.jpeg_quality = 90;
    defaults.fps = 24.0f;
    defaults.focal_35mm = 28.0f;
    for (const Parameter& row : parameters()) {
        SCOPED_TRACE(row.flag);
        EXPECT_EQ(&parameter(row.id), &row) << "rows are in the order of their ids";
        if (row.kind == ValueKind::toggle) {
            continue;
        }
        const std::string text = parameter_text(row, defaults);
        Settings read;
        ASSERT_NO_THROW(assign_parameter(row, read, text, row.flag)) << text;
        EXPECT_EQ(parameter_text(row, read), text);
        EXPECT_EQ(read.given.count(), 1u);
        EXPECT_TRUE(read.was_given(row.id));
    }
}

TEST(ParameterTable, NamesFlagsAndPageKeysBelongToOneSettingEach) {
    std::set<std::string> flags, names, recorded;
    for (const Parameter& row : parameters()) {
        EXPECT_TRUE(flags.insert(row.flag).second) << row.flag;
        for (const NamedValue& named : row.words) {
            EXPECT_TRUE(flags.insert(named.flag).second) << named.flag;
        }
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        if (row.decides_pixels) {
            EXPECT_TRUE(recorded.insert(recorded_name(row)).second) << recorded_name(row);
            EXPECT_EQ(parameter_recorded_as(recorded_name(row)), &row);
        }
        if (row.page == PageUse::control) {
            EXPECT_EQ(parameter_on_page(row.name), &row);
        }
    }
    EXPECT_EQ(parameter_on_page("focal"), nullptr) << "the page changes the lens only";
}

// Checks refuse with the subject the text came under and leave the
// settings as they were.
TEST(ParameterTable, RefusalsNameTheirSubjectAndChangeNothing) {
    const struct {
        ParamId id;
        const char* text;
        const char* reason;
    } cases[] = {
        {ParamId::amount, "abc", "--amount: 'abc' is not a number"},
        {ParamId::width, "0", "--width: '0' is out of range (1 to 16384)"},
        {ParamId::scene_memory, "0.1", "--scene-memory: '0.1' is out of range (0.25 to 1024)"},
        {ParamId::fit, "square", "--fit: 'square' is not one of ellipse, circle"},
        {ParamId::eye, "1,2", "--eye: expects three comma-separated numbers"},
        {ParamId::bind, "localhost", "--bind: 'localhost' is not an IPv4 or IPv6 address"},
        {ParamId::clip, "1@1", "--clip-value: '1@1' is not a whole number"},
        {ParamId::amount, "1@3,0@2", "--amount:"},
        {ParamId::sweep_amount, "0:1:1", "--sweep-amount: '0:1:1': the count must be 2 to 64"},
    };
    for (const auto& c : cases) {
        Settings settings;
        try {
            assign_parameter(parameter(c.id), settings, c.text, parameter(c.id).flag);
            ADD_FAILURE() << c.text << " was read";
        } catch (const UsageError& refused) {
            EXPECT_EQ(std::string(refused.what()).rfind(c.reason, 0), 0u) << refused.what();
        }
        EXPECT_TRUE(settings.given.none());
        EXPECT_TRUE(settings.keys.empty());
    }
}

TEST(ParameterTable, KeysGiveEachFrameItsValue) {
    const Settings keyed = given({{ParamId::amount, "0@1,1@5"},
                                  {ParamId::look_at, "0,0,0@1,4,0,0@5"},
                                  {ParamId::scale_y, "2"}});
    EXPECT_EQ(keyed.keys.size(), 2u);
    EXPECT_EQ(keyed.lens.amount, 0.0f) << "the field holds the first key's value";
    const Settings third = settings_at_frame(keyed, 3);
    EXPECT_TRUE(third.keys.empty());
    EXPECT_EQ(third.lens.amount, 0.5f);
    EXPECT_EQ(third.camera.look_at.x, 2.0f);
    EXPECT_EQ(third.lens.scale_y, 2.0f);
    EXPECT_EQ(settings_at_frame(keyed, 9).lens.amount, 1.0f) << "held after the last key";
    // A constant given after the keys replaces them.
    Settings replaced = keyed;
    assign_parameter(parameter(ParamId::amount), replaced, "0.3", "--amount");
    EXPECT_EQ(replaced.keys.count(ParamId::amount), 0u);
}

// A keyed value is put in place at each frame as its numbers, not read again
// from text: that holds only for rows of reals and vectors with no check of
// their own beyond bounds.
TEST(ParameterTable, OnlyNumbersAreKeyable) {
    for (const Parameter& row : parameters()) {
        if (row.keyable) {
            SCOPED_TRACE(row.name);
            EXPECT_TRUE(row.kind == ValueKind::real || row.kind == ValueKind::vector);
            EXPECT_EQ(row.check, nullptr);
        }
    }
}
