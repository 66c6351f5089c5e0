// Progress through a range of frames. For the text bar: where the run is
// ("frame 3/48") and the share of the whole range done. For farm managers
// (--progress json): one JSON object per line on standard error, in a fixed
// field order, so that a JSON reader and a line regex both work:
//
//   {"event":"frame_start","frame":13,"position":2,"frames":3,"frame_progress":0,
//    "progress":0.3333,"percent":33.3,"rays_per_second":0,"files_done":1}
//   {"event":"progress",...}            each 5% of a frame
//   {"event":"frame_done",...,"file":"shot.0013.exr"}
//   {"event":"frame_skipped",...,"file":"shot.0025.exr"}   --skip-existing
//   {"event":"shot_done",...}
//
// "frame" is the frame's number, "position" its place in the range from 1,
// "frames" the range's count; "frame_progress" is the share of this frame
// rendered, "progress" the share of the whole range (0 to 1, 4 decimals) and
// "percent" the same from 0 to 100 (1 decimal); "files_done" counts the
// frames finished or skipped so far; "file" (on frame_done and
// frame_skipped only) is the finished frame's file. Other lines on standard
// error (a refusal, a failure) do not start with '{'.
#ifndef KELMORA_RENDER_DRIVER_PROGRESS_JSON_H
#define KELMORA_RENDER_DRIVER_PROGRESS_JSON_H

#include "shot/frame_range.h"

#include <cstdio>
#include <string>

namespace krender {

// "frame 3/48": the index-th frame (from 0) of a range of `count`.
std::string frame_label(int index, int count);

// The share of a range of `count` frames done when `frames_done` are finished
// and the next has `frame_share` rendered; 0 to 1.
double range_share(int frames_done, int count, double frame_share);

enum class ShotEvent { frame_start, progress, frame_done, frame_skipped, shot_done };

// What one JSON line says.
struct ShotStatus {
    ShotEvent event = ShotEvent::progress;
    int frame = 0;
    int position = 1;
    int frames = 1;
    double frame_share = 0.0;
    double range_share = 0.0;
    double rays_per_second = 0.0;
    int files_done = 0;
    std::string file; // written on frame_done and frame_skipped only
};

// The status as one JSON object on one line, without the line break. Text
// that is not UTF-8 (a file name) has its bad bytes replaced.
std::string progress_json_line(const ShotStatus& status);

// Writes the lines of a run over a range to `stream`, each with one write,
// flushed at once. The frames are reported in the order the run takes them.
class ShotProgressJson {
  public:
    ShotProgressJson(std::FILE* stream, const FrameRange& range);

    void frame_started(int index);
    // Called as the frame renders; writes a line each time the frame's share
    // passes the next 5%.
    void update(double frame_share, double rays_per_second);
    void frame_finished(const std::string& file, double rays_per_second);
    void frame_skipped(int index, const std::string& file);
    void shot_finished();

  private:
    void write(ShotEvent event, double frame_share, double rays_per_second,
               const std::string& file = "");

    std::FILE* stream_;
    FrameRange range_;
    int index_ = 0;
    int files_done_ = 0;
    int next_step_ = 1;
};

} // namespace krender

#endif
