// The helpers every stage leans on: numbers read from text, exact float
// text, splitting, shell words, file digests and sharing work out.
#include "common/child_reader.h"
#include "common/numbers.h"
#include "common/reader_sandbox.h"
#include "common/sanitizers.h"
#include "common/sha256.h"
#include "common/text.h"
#include "common/work_sharing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// What a confined reader may still do (read a file, write to a descriptor it
// was handed) and what it may not (open for writing, create, remove, reach
// the network, hold many files): each refusal is EACCES, so a library sees
// an ordinary failure. Checked in a child, whose exit code is the number of
// the first check that went wrong.
TEST(ReaderSandbox, ReadsButWritesNothingAndReachesNoNetwork) {
    const std::filesystem::path kept =
        std::filesystem::temp_directory_path() / ("kelmora-kept-" + std::to_string(::getpid()));
    std::ofstream(kept) << "kept";
    const std::string kept_path = kept.string();
    const std::string created_path = kept_path + ".new";
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        confine_reader(16);
        const auto refused = [](int result) { return result < 0 && errno == EACCES; };
        int check = 0;
        const bool passed[] = {
            open(kept_path.c_str(), O_RDONLY) >= 0,
            write(pipe_ends[1], "r", 1) == 1,
            refused(open(created_path.c_str(), O_WRONLY | O_CREAT, 0600)),
            refused(openat(AT_FDCWD, kept_path.c_str(), O_RDWR)),
            refused(open(kept_path.c_str(), O_RDONLY | O_TRUNC)),
            refused(unlink(kept_path.c_str())),
            refused(rename(kept_path.c_str(), created_path.c_str())),
            refused(mkdir(created_path.c_str(), 0700)),
            refused(socket(AF_INET, SOCK_STREAM, 0)),
            refused(socket(AF_UNIX, SOCK_STREAM, 0)),
        };
        for (const bool ok : passed) {
            ++check;
            if (!ok) {
                _exit(check);
            }
        }
        int opened = 0;
        while (open("/dev/null", O_RDONLY) >= 0 && opened < 100) {
            ++opened;
        }
        _exit(opened < 16 ? 0 : 100);
    }
    close(pipe_ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    char written = 0;
    EXPECT_EQ(read(pipe_ends[0], &written, 1), 1);
    close(pipe_ends[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed, counted from 1";
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(created_path));
    std::filesystem::remove(kept);
}

namespace {

// The process ids a kept test reader's "reply" read writes: its own and
// its server's.
struct ReadIds {
    pid_t read = 0;
    pid_t server = 0;
};

// The test reader's path; `spelling` tells apart servers kept for the same
// program.
ReaderWork kept_work(const std::string& word, const std::string& spelling = "") {
    ReaderWork work;
    work.reader = "test reader";
    work.arguments = {spelling + KELMORA_KEPT_READER_HOOKS, word};
    work.kept = true;
    return work;
}

ChildLimits short_limits() {
    ChildLimits limits;
    limits.seconds = 2.0;
    limits.cpu_seconds = 2.0;
    return limits;
}

// Under ThreadSanitizer every read starts the reader program instead.
bool readers_kept() {
#ifdef KELMORA_UNDER_TSAN
    return false;
#else
    return true;
#endif
}

ReadIds kept_read_ids(const std::string& spelling = "") {
    const ReaderReply reply = run_reader(kept_work("reply", spelling), short_limits());
    const std::string text(reinterpret_cast<const char*>(reply.data()), reply.size());
    ReadIds ids;
    std::sscanf(text.c_str(), "%d %d", &ids.read, &ids.server);
    return ids;
}

// Whether the process has ended (gone, or a zombie no one has reaped yet).
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    return !(stat >> pid_text >> name >> state) || state == "Z";
}

} // namespace

// A kept reader is started once and reads each file in a fresh copy of
// itself: a copy that crashes, hangs or fails is refused in one line, and
// the next read goes through the same server. A server that was stopped is
// started again.
TEST(KeptReader, EachReadInAFreshCopyOfOneServerThatOutlivesBadReads) {
    if (!readers_kept()) {
        GTEST_SKIP() << "readers are not kept under ThreadSanitizer";
    }
    const ReadIds first = kept_read_ids();
    const ReadIds second = kept_read_ids();
    ASSERT_GT(first.server, 0);
    EXPECT_NE(first.server, ::getpid());
    EXPECT_EQ(second.server, first.server);
    EXPECT_NE(second.read, first.read);

    const struct {
        const char* word;
        const char* refusal;
    } bad_reads[] = {{"crash", "cannot be read: the test reader crashed (signal 11)"},
                     {"hang", "reading took longer than 2 s"},
                     {"fail", "cannot be read: the test reader failed (exit status 5)"}};
    for (const auto& bad : bad_reads) {
        try {
            run_reader(kept_work(bad.word), short_limits());
            ADD_FAILURE() << bad.word << ": read";
        } catch (const std::runtime_error& refused) {
            EXPECT_STREQ(refused.what(), bad.refusal) << bad.word;
        }
        EXPECT_EQ(kept_read_ids().server, first.server) << "after " << bad.word;
    }

    stop_readers();
    EXPECT_TRUE(process_ended(first.server));
    const ReadIds restarted = kept_read_ids();
    EXPECT_NE(restarted.server, first.server);
    EXPECT_GT(restarted.read, 0);
}

// A read made while another thread's read hangs in the kept reader does not
// wait behind it: it starts the reader program for itself.
TEST(KeptReader, AReadWaitsForNoOtherThreadsRead) {
    if (!readers_kept()) {
        GTEST_SKIP() << "readers are not kept under ThreadSanitizer";
    }
    std::atomic<bool> hang_ended{false};
    std::thread hanging([&] {
        try {
            run_reader(kept_work("hang"), short_limits());
        } catch (const std::runtime_error&) {
        }
        hang_ended = true;
    });
    usleep(500000);
    const ReadIds ids = kept_read_ids();
    EXPECT_FALSE(hang_ended) << "the read waited for the hanging one";
    EXPECT_EQ(ids.server, ::getpid()) << "read through the busy kept reader";
    hanging.join();
}

// The server ends with the process it reads for, however that ends.
TEST(KeptReader, EndsWithTheProcessThatStartedIt) {
    if (!readers_kept()) {
        GTEST_SKIP() << "readers are not kept under ThreadSanitizer";
    }
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A server of this child's own, not the one this test program keeps.
        const ReadIds ids = kept_read_ids("/.");
        const bool sent = write(ends[1], &ids.server, sizeof ids.server) == sizeof ids.server;
        // Ended as a crash would end it: no destructor, no cleanup.
        _exit(sent ? 0 : 1);
    }
    close(ends[1]);
    pid_t server = 0;
    EXPECT_EQ(read(ends[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_GT(server, 0);
    bool ended = false;
    for (int tries = 0; tries < 100 && !ended; ++tries) {
        ended = process_ended(server);
        if (!ended) {
            usleep(50000);
        }
    }
    EXPECT_TRUE(ended) << "the server, " << server << ", outlived its parent";
}
