// Render progress on standard error: a bar redrawn in place on a terminal,
// as wide as the terminal, or a line per quarter otherwise (logs and CI keep
// every line).
#ifndef KELMORA_RENDER_RENDER_PROGRESS_H
#define KELMORA_RENDER_RENDER_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace krender {

// Where progress goes: a terminal of so many columns, or a plain stream.
struct ProgressDisplay {
    bool terminal = false;
    int columns = 80;
};

// The stream's display: a terminal's width from the terminal itself, else
// from COLUMNS, else 80.
ProgressDisplay display_of(std::FILE* stream);

class Progress {
  public:
    Progress(std::size_t total_pixels, std::FILE* stream, bool quiet);
    Progress(std::size_t total_pixels, std::FILE* stream, bool quiet, ProgressDisplay display);

    // For a total made of several renders: the pixels of the renders before
    // this one, which update() then adds to its count.
    void start_part(std::size_t pixels_before) { pixels_before_ = pixels_before; }
    // Called by the render's watching thread with the pixels finished so far.
    void update(std::size_t done_pixels);
    // Clears the bar, or the line writing() drew on a terminal: called when
    // the render is complete, and again once its image is written.
    void finish();
    // Says that the image of `pixels` pixels is being written to `path`: on a
    // terminal always (cleared by finish()), in plain lines for a large one.
    void writing(const std::string& path, std::size_t pixels);

    double elapsed_seconds() const;

    // Where the render is in a longer run ("frame 3/48"), shown before the
    // bar and in each plain line.
    void set_label(std::string label) { label_ = std::move(label); }
    // Also told each share rendered (0 to 1), quiet or not: for progress
    // written another way.
    void set_listener(std::function<void(double fraction)> listener) {
        listener_ = std::move(listener);
    }

  private:
    void draw_bar(double fraction);

    std::size_t total_;
    std::size_t pixels_before_ = 0;
    std::FILE* stream_;
    bool terminal_;
    bool quiet_;
    int columns_;
    int next_line_quarter_ = 1;
    std::string label_;
    std::function<void(double)> listener_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace krender

#endif
