// Fifty clients change the preview's settings, fetch its frames, page and
// event stream, and send bad values, for a bounded time. The server must
// answer every request, as it should, keep its memory bounded, and still
// render the newest settings to full quality afterwards.
#include "render_files.h"
#include "server_process.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const int clients = 50;
const std::chrono::seconds load_time{12};

struct Tally {
    std::atomic<long> answered{0};
    std::atomic<long> unanswered{0};
    std::atomic<long> unexpected{0};
    std::mutex mutex;
    std::vector<std::string> problems; // the first few, for the report

    void note(const std::string& problem) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (problems.size() < 10) {
            problems.push_back(problem);
        }
    }
};

std::string random_settings(std::mt19937& random) {
    std::uniform_real_distribution<float> amount(-0.5f, 1.5f), scale(0.2f, 2.0f);
    const char* clips[] = {"on", "off", "3"};
    char query[160];
    std::snprintf(query, sizeof query, "amount=%.3f&scale_x=%.3f&scale_y=%.3f&clip=%s&pinhole=%s",
                  static_cast<double>(amount(random)), static_cast<double>(scale(random)),
                  static_cast<double>(scale(random)), clips[random() % 3],
                  random() % 4 == 0 ? "on" : "off");
    return query;
}

struct Sent {
    std::string what;
    std::vector<int> expected{200};
};

// One request of a mix weighted towards settings changes.
httplib::Result send_one(httplib::Client& client, std::mt19937& random, Sent& sent) {
    const auto pick = random() % 20;
    if (pick < 12) {
        sent.what = "/settings?" + random_settings(random);
        return client.Post(sent.what, "", "text/plain");
    }
    if (pick < 18) {
        const char* reads[] = {"/settings", "/frame?view=lens", "/", "/events"};
        sent.what = reads[(pick - 12) / 2 + (pick == 17 ? 1 : 0)];
    } else {
        sent.what = "/settings?amount=not-a-number";
        sent.expected = {400};
        return client.Post(sent.what, "", "text/plain");
    }
    if (sent.what == "/frame?view=lens") {
        sent.expected.push_back(404); // none yet, at the start
    }
    if (sent.what != "/events") {
        return client.Get(sent.what);
    }
    // Until its first frame arrives; the streams may all be taken (503).
    sent.expected = {200, 503};
    std::string body;
    return client.Get(sent.what, [&body](const char* data, std::size_t length) {
        body.append(data, length);
        return body.find("event: frame") == std::string::npos;
    });
}

void one_request(httplib::Client& client, std::mt19937& random, Tally& tally) {
    Sent sent;
    const httplib::Result result = send_one(client, random, sent);
    if (!result && result.error() == httplib::Error::Canceled) {
        ++tally.answered; // an event stream, left once it had sent a frame
    } else if (!result) {
        ++tally.unanswered;
        tally.note(sent.what + ": " + httplib::to_string(result.error()));
    } else if (std::find(sent.expected.begin(), sent.expected.end(), result->status) ==
               sent.expected.end()) {
        ++tally.unexpected;
        tally.note(sent.what + ": " + std::to_string(result->status) + " " + result->body);
    } else {
        ++tally.answered;
    }
}

void client_loop(int port, int seed, Clock::time_point until, Tally& tally) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(20);
    client.set_read_timeout(20);
    client.set_keep_alive(seed % 2 == 0); // half keep their connection
    std::mt19937 random(static_cast<unsigned>(seed));
    // As fast as a dragged slider sends, give or take.
    std::uniform_int_distribution<int> pause_ms(5, 25);
    while (Clock::now() < until) {
        one_request(client, random, tally);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    }
}

// Resident memory sampled every 100 ms until `until`.
std::vector<long> sample_memory(const ServerProcess& server, Clock::time_point until) {
    std::vector<long> kilobytes;
    while (Clock::now() < until) {
        kilobytes.push_back(server.resident_kilobytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return kilobytes;
}

long most(const std::vector<long>& samples, std::size_t from, std::size_t to) {
    return *std::max_element(samples.begin() + static_cast<long>(from),
                             samples.begin() + static_cast<long>(to));
}

TEST(PreviewLoad, FiftyClientsKeepGettingAnswersInBoundedMemory) {
    // Under AddressSanitizer, freed memory waits in a quarantine of up to
    // 256 MB before reuse, which would read as growth here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           ((asan ? std::string(asan) + ":" : std::string()) + "quarantine_size_mb=16").c_str(), 1);
    ScratchFolder folder;
    ServerProcess server({"--width", "160", "--height", "90", "--spp", "16", "--threads", "2"},
                         folder.file(""));
    ASSERT_FALSE(server.url().empty()) << server.end().err;

    Tally tally;
    const auto until = Clock::now() + load_time;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back(client_loop, server.port(), i + 1, until, std::ref(tally));
    }
    const std::vector<long> memory = sample_memory(server, until);
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (const std::string& problem : tally.problems) {
        ADD_FAILURE() << problem;
    }
    EXPECT_EQ(tally.unanswered, 0);
    EXPECT_EQ(tally.unexpected, 0);
    EXPECT_GT(tally.answered, clients * 10);
    // Once warm (the first third), the peak stays where it was.
    ASSERT_GT(memory.size(), 30u);
    const std::size_t third = memory.size() / 3;
    const long warm = most(memory, third, 2 * third);
    const long late = most(memory, 2 * third, memory.size());
    std::printf(
        "%ld requests answered; resident memory: %ld kB at first, peaks %ld kB then %ld kB\n",
        tally.answered.load(), memory.front(), warm, late);
    EXPECT_LE(late, warm + warm / 4 + 16 * 1024);

    // It still renders the newest settings through.
    httplib::Client client("127.0.0.1", server.port());
    const auto settings = client.Get("/settings");
    ASSERT_TRUE(settings);
    const std::string query = nlohmann::json::parse(settings->body)["query"];
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    auto saved = client.Get("/save.png?" + query);
    while (saved && saved->status == 409 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        saved = client.Get("/save.png?" + query);
    }
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200);
    const ServerEnd end = server.stop(SIGTERM);
    EXPECT_EQ(end.exit_code, 0) << end.err;
}

} // namespace
