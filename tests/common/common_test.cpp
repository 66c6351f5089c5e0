// The helpers every stage leans on: numbers read from text, exact float
// text, splitting, shell words, file digests and sharing work out.
#include "common/numbers.h"
#include "common/sha256.h"
#include "common/text.h"
#include "common/work_sharing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace krender;

TEST(CommonNumbers, WholeTextOrNothing) {
    struct Case {
        const char* text;
        bool read;
    };
    const Case floats[] = {{"0.75", true}, {"-1e-7", true},  {"inf", true}, {"nan", true},
                           {"", false},    {"0.75x", false}, {"1 ", false}};
    for (const Case& c : floats) {
        float value = 0.0f;
        EXPECT_EQ(parse_float(c.text, value), c.read) << c.text;
    }
    const Case wholes[] = {
        {"16", true},   {"1", true},  {"0", false}, {"17", false},
        {"2.5", false}, {"+3", true}, {"", false},  {"99999999999999999999", false}};
    for (const Case& c : wholes) {
        long value = 0;
        EXPECT_EQ(parse_whole(c.text, 1, 16, value), c.read) << c.text;
    }
    long region[4] = {};
    EXPECT_TRUE(parse_wholes("0,0,64,48", ",", 4, 0, 100, region));
    EXPECT_EQ(region[2], 64);
    EXPECT_FALSE(parse_wholes("0,0,64", ",", 4, 0, 100, region));
    EXPECT_FALSE(parse_wholes("0,0,64,48,", ",", 4, 0, 100, region));
}

// exact_text reads back to the same bits, for values that need every digit.
TEST(CommonText, ExactTextReadsBackToTheSameBits) {
    const float values[] = {0.75f, 0.1f, 1e-7f, 3.4028235e38f, 1.17549435e-38f, -0.0f, 16777217.0f};
    for (const float value : values) {
        float read = 0.0f;
        ASSERT_TRUE(parse_float(exact_text(value), read)) << exact_text(value);
        EXPECT_EQ(std::memcmp(&read, &value, sizeof value), 0) << exact_text(value);
    }
    EXPECT_EQ(exact_text(0.75f), "0.75");
    EXPECT_EQ(exact_text(std::nanf("")), "nan");
}

TEST(CommonText, SplitsJoinsAndQuotes) {
    EXPECT_EQ(split_text("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(split_text("", ",").empty());
    EXPECT_EQ(joined_text({"a", "b"}, ", "), "a, b");
    EXPECT_EQ(one_line("first\nsecond\r\n  "), "first second");
    EXPECT_EQ(one_line(static_cast<const char*>(nullptr)), "unknown error");
    EXPECT_EQ(ascii_lower("Shot.EXR"), "shot.exr");
    EXPECT_EQ(size_text(640, 480), "640x480");
    EXPECT_EQ(shell_word("scene.glb"), "scene.glb");
    EXPECT_EQ(shell_word("my scene.glb"), "'my scene.glb'");
    EXPECT_EQ(shell_word("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_word(""), "''");
}

TEST(CommonSha256, DigestsAFileAndNamesOneItCannotRead) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kelmora-sha-" + std::to_string(::getpid()));
    std::ofstream(path) << "abc";
    EXPECT_EQ(file_sha256(path.string()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::filesystem::remove(path);
    EXPECT_THROW(file_sha256(path.string()), std::exception);
}

// Every index is handed out once, whatever the thread count.
TEST(CommonWorkSharing, EveryIndexOnce) {
    for (const int threads : {1, 2, 7}) {
        std::vector<std::atomic<int>> seen(100);
        share_out(100, threads, [&](int begin, int end) {
            for (int index = begin; index < end; ++index) {
                ++seen[static_cast<std::size_t>(index)];
            }
        });
        for (const std::atomic<int>& count : seen) {
            EXPECT_EQ(count.load(), 1) << threads << " threads";
        }
    }
}
