// Progress over a range of frames: the text bar's frame count, and the JSON
// lines a farm manager reads, each parsed back as JSON.
#include "driver/progress_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace krender;

namespace {

// What was written to a stream, line by line.
class CapturedLines {
  public:
    // The buffer_ and size_ members are declared before stream_, so they already exist when
    // open_memstream stores their addresses; after each flush or close it updates them to the text
    // written so far.
    CapturedLines() : stream_(open_memstream(&buffer_, &size_)) {}
    // The stream is closed before the buffer is freed, because closing it sets buffer_ to the
    // final buffer, which the caller then owns.
    ~CapturedLines() {
        std::fclose(stream_);
        std::free(buffer_);
    }
    CapturedLines(const CapturedLines&) = delete;
    CapturedLines& operator=(const CapturedLines&) = delete;

    std::FILE* stream() const { return stream_; }
    // The flush brings buffer_ and size_ up to date. getline drops each '\n', so a final newline
    // does not add an empty line.
    std::vector<std::string> lines() {
        std::fflush(stream_);
        std::istringstream text(std::string(buffer_, size_));
        std::vector<std::string> all;
        for (std::string line; std::getline(text, line);) {
            all.push_back(line);
        }
        return all;
    }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

// progress and percent are kept as the exact text written, so a test can check how many digits the
// line carries and not only the value.
struct ExpectedLine {
    const char* event;
    int frame;
    int position;
    const char* progress; // as written, for a regex to read
    const char* percent;
    int files_done;
    const char* file; // nullptr: the line has no "file"
};

} // namespace

// frame_label turns a zero-based index into a one-based count. range_share is (index + frame
// share) / count, capped at 1: (1 + 0.5) / 4 = 0.375, and (3 + 1.5) / 4 = 1.125 becomes 1.0.
TEST(ShotProgress, CountsFramesForTheTextBar) {
    EXPECT_EQ(frame_label(0, 48), "frame 1/48");
    EXPECT_EQ(frame_label(2, 48), "frame 3/48");
    EXPECT_DOUBLE_EQ(range_share(0, 4, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(range_share(1, 4, 0.5), 0.375);
    EXPECT_DOUBLE_EQ(range_share(4, 4, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(range_share(3, 4, 1.5), 1.0);
}

// A range of three frames (1, 13, 25): the first skipped, the other two
// rendered; every line is one JSON object with the fields in order.
TEST(ShotProgress, WritesOneJsonObjectPerLineForFarmManagers) {
    CapturedLines captured;
    // "1-25:12" gives frames 1, 13 and 25, so position runs 1 to 3 and frames is 3.
    ShotProgressJson progress(captured.stream(), parse_frame_range("1-25:12"));
    progress.frame_skipped(0, "shot.0001.exr");
    progress.frame_started(1);
    // The progress values are (1 + step/8) / 3, so step 1 gives 0.375. The expected lines run
    // 0.375 to 0.625, seven in all, so the update at step 8 writes no line of its own.
    for (int step = 1; step <= 8; ++step) {
        progress.update(step / 8.0, 2.5e6);
    }
    progress.frame_finished("shot.0013.exr", 2.5e6);
    progress.frame_started(2);
    // The expected lines hold no progress line for these two small steps.
    progress.update(0.01, 1e6);
    progress.update(0.02, 1e6);
    progress.frame_finished("out/\"odd\" name.0025.exr", 1e6);
    progress.shot_finished();

    const ExpectedLine expected[] = {
        {"frame_skipped", 1, 1, "0.3333", "33.3", 1, "shot.0001.exr"},
        {"frame_start", 13, 2, "0.3333", "33.3", 1, nullptr},
        {"progress", 13, 2, "0.375", "37.5", 1, nullptr},
        {"progress", 13, 2, "0.4167", "41.7", 1, nullptr},
        {"progress", 13, 2, "0.4583", "45.8", 1, nullptr},
        {"progress", 13, 2, "0.5", "50.0", 1, nullptr},
        {"progress", 13, 2, "0.5417", "54.2", 1, nullptr},
        {"progress", 13, 2, "0.5833", "58.3", 1, nullptr},
        {"progress", 13, 2, "0.625", "62.5", 1, nullptr},
        {"frame_done", 13, 2, "0.6667", "66.7", 2, "shot.0013.exr"},
        {"frame_start", 25, 3, "0.6667", "66.7", 2, nullptr},
        {"frame_done", 25, 3, "1.0", "100.0", 3, "out/\"odd\" name.0025.exr"},
        {"shot_done", 25, 3, "1.0", "100.0", 3, nullptr},
    };
    const std::vector<std::string> lines = captured.lines();
    ASSERT_EQ(lines.size(), std::size(expected));
    const std::vector<std::string> field_order = {"event",   "frame",           "position",
                                                  "frames",  "frame_progress",  "progress",
                                                  "percent", "rays_per_second", "files_done"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const ExpectedLine& want = expected[i];
        // ordered_json keeps the keys in the order they were written, so they can be compared with
        // field_order.
        const nlohmann::ordered_json line = nlohmann::ordered_json::parse(lines[i]);
        std::vector<std::string> fields;
        for (const auto& field : line.items()) {
            fields.push_back(field.key());
        }
        std::vector<std::string> want_fields = field_order;
        if (want.file != nullptr) {
            want_fields.push_back("file");
            EXPECT_EQ(line["file"], want.file);
        }
        EXPECT_EQ(fields, want_fields);
        EXPECT_EQ(line["event"], want.event);
        EXPECT_EQ(line["frame"], want.frame);
        EXPECT_EQ(line["position"], want.position);
        EXPECT_EQ(line["frames"], 3);
        // The shares are looked for in the raw line, since parsing them would lose how their
        // digits were written.
        const std::string shares =
            std::string("\"progress\":") + want.progress + ",\"percent\":" + want.percent + ",";
        EXPECT_NE(lines[i].find(shares), std::string::npos) << shares;
        EXPECT_EQ(line["files_done"], want.files_done);
    }
    // lines[4] is a progress line of frame 13, whose rate of 2.5e6 is written as the whole number
    // 2500000.
    EXPECT_EQ(nlohmann::json::parse(lines[4])["rays_per_second"], 2500000);
}

TEST(ShotProgress, AFileNameThatIsNotUtf8StillMakesAJsonLine) {
    ShotStatus status;
    status.event = ShotEvent::frame_done;
    // The byte 0xFF is not valid UTF-8. The line still parses, with the byte replaced by U+FFFD,
    // encoded as EF BF BD.
    status.file = "shot\xff.0001.exr";
    const nlohmann::json line = nlohmann::json::parse(progress_json_line(status));
    EXPECT_EQ(line["file"], "shot\xEF\xBF\xBD.0001.exr");
}
