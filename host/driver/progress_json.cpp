/*
 * Builds the JSON progress lines. progress_json_line turns a ShotStatus into an object with its
 * fields in a fixed order and its shares rounded. ShotProgressJson keeps the current frame index,
 * the count of files done and the next 5% step, so that each of its calls becomes one flushed
 * line. frame_started resets the step counter, and update writes only when a new step is crossed.
 * frame_finished and frame_skipped add to files_done before they write, so the range share counts
 * the frame as whole.
 */
#include "driver/progress_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace krender {

namespace {

// Progress lines per frame: one each time this many parts of it are done.
constexpr int steps_per_frame = 20;

const char* event_name(ShotEvent event) {
    switch (event) {
    case ShotEvent::frame_start:
        return "frame_start";
    case ShotEvent::progress:
        return "progress";
    case ShotEvent::frame_done:
        return "frame_done";
    case ShotEvent::frame_skipped:
        return "frame_skipped";
    case ShotEvent::shot_done:
        return "shot_done";
    }
    // An empty name is returned for a value outside the listed events.
    return "";
}

// The value to so many decimals, as the double nearest that decimal, which
// JSON then writes in those digits alone ("0.1667", not "0.16670000000000001").
double rounded(double value, double per_unit) {
    // For example, 1/6 with per_unit 1e4 gives round(1666.67) / 1e4 = 0.1667.
    return std::round(value * per_unit) / per_unit;
}

bool names_file(ShotEvent event) {
    return event == ShotEvent::frame_done || event == ShotEvent::frame_skipped;
}

// Whether the event's frame is counted in files_done already.
bool frame_counted(ShotEvent event) {
    return names_file(event) || event == ShotEvent::shot_done;
}

} // namespace

std::string frame_label(int index, int count) {
    return "frame " + std::to_string(index + 1) + "/" + std::to_string(count);
}

// A count of 0 or less reads as all done. For example, 1 frame done of 3 with half of the next
// gives (1 + 0.5) / 3 = 0.5. frame_share is clamped first, so a stray 1.2 cannot count past its
// own frame.
double range_share(int frames_done, int count, double frame_share) {
    if (count <= 0) {
        return 1.0;
    }
    const double share = (frames_done + std::clamp(frame_share, 0.0, 1.0)) / count;
    return std::clamp(share, 0.0, 1.0);
}

std::string progress_json_line(const ShotStatus& status) {
    nlohmann::ordered_json line;
    line["event"] = event_name(status.event);
    line["frame"] = status.frame;
    line["position"] = status.position;
    line["frames"] = status.frames;
    line["frame_progress"] = rounded(status.frame_share, 1e4);
    line["progress"] = rounded(status.range_share, 1e4);
    line["percent"] = rounded(status.range_share * 100.0, 10.0);
    // Negative rates become 0, and the rate is written as a whole number.
    line["rays_per_second"] = std::llround(std::max(status.rays_per_second, 0.0));
    line["files_done"] = status.files_done;
    if (names_file(status.event)) {
        line["file"] = status.file;
    }
    // Compact output (indent -1), no forced ASCII, and invalid UTF-8 replaced instead of throwing.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ShotProgressJson::ShotProgressJson(std::FILE* stream, const FrameRange& range)
    : stream_(stream), range_(range) {}

void ShotProgressJson::frame_started(int index) {
    index_ = index;
    next_step_ = 1;
    write(ShotEvent::frame_start, 0.0, 0.0);
}

void ShotProgressJson::update(double frame_share, double rays_per_second) {
    // With next_step_ at 1, a share of 0.04 is 0.8 steps and writes nothing. A share of 0.12 is
    // 2.4 steps, so a line is written and next_step_ becomes 3, and the next line waits for 0.15.
    const double steps = frame_share * steps_per_frame;
    // The frame's end is said by frame_finished().
    if (frame_share >= 1.0 || steps < next_step_) {
        return;
    }
    next_step_ = static_cast<int>(std::floor(steps)) + 1;
    write(ShotEvent::progress, frame_share, rays_per_second);
}

void ShotProgressJson::frame_finished(const std::string& file, double rays_per_second) {
    // files_done rises before the line is written, and frame_counted then adds no partial share,
    // so this line reads the frame as whole.
    ++files_done_;
    write(ShotEvent::frame_done, 1.0, rays_per_second, file);
}

void ShotProgressJson::frame_skipped(int index, const std::string& file) {
    // Skips are reported before any frame starts, so index_ must be set here for the line's frame
    // and position.
    index_ = index;
    ++files_done_;
    write(ShotEvent::frame_skipped, 1.0, 0.0, file);
}

void ShotProgressJson::shot_finished() {
    write(ShotEvent::shot_done, 1.0, 0.0);
}

void ShotProgressJson::write(ShotEvent event, double frame_share, double rays_per_second,
                             const std::string& file) {
    const int count = range_.count();
    // A finished frame is in files_done already; one in progress is not.
    const double share_of_range =
        range_share(files_done_, count, frame_counted(event) ? 0.0 : frame_share);
    // frame is the frame number from range_.frame_at, and position is the index counted from 1.
    const ShotStatus status{event,       range_.frame_at(index_), index_ + 1,      count,
                            frame_share, share_of_range,          rays_per_second, files_done_,
                            file};
    const std::string line = progress_json_line(status) + "\n";
    std::fwrite(line.data(), 1, line.size(), stream_);
    // Flushed after each line, so a reader of the stream sees each line as soon as it is written.
    std::fflush(stream_);
}

} // namespace krender
