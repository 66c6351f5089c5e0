/*
 * Turns pixel counts into progress on a stream. display_of() decides once whether the stream is a
 * terminal and how wide it is, and Progress keeps that choice. Each update() works out the share
 * done over the whole total, counting the pixels of earlier parts set by start_part(), tells the
 * listener, then redraws a bar in place on a terminal or prints a plain line at each quarter
 * passed. finish() clears the terminal line after the render and again after writing().
 */
#include "render/progress.h"

#include "common/numbers.h"

#include "common/text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace krender {

namespace {

const int usual_columns = 80;
const int narrowest_bar = 10;
// From this many pixels on, a file takes long enough to write to be said
// without a terminal too.
const std::size_t large_image_pixels = std::size_t{1} << 22;

// The terminal's width: its own, else COLUMNS, else 80.
int terminal_columns(std::FILE* stream) {
    winsize size{};
    // A terminal that reports a width of 0 falls through to COLUMNS.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    const char* const variable = std::getenv("COLUMNS");
    long columns = 0;
    // COLUMNS is used only when parse_whole accepts it within the bounds 1 and 10000.
    if (variable != nullptr && parse_whole(variable, 1, 10000, columns)) {
        return static_cast<int>(columns);
    }
    return usual_columns;
}

} // namespace

ProgressDisplay display_of(std::FILE* stream) {
    const bool terminal = isatty(fileno(stream)) == 1;
    // A plain stream never asks for a width: its columns are only a default, since plain lines are
    // not fitted to them.
    return {terminal, terminal ? terminal_columns(stream) : usual_columns};
}

Progress::Progress(std::size_t total_pixels, std::FILE* stream, bool quiet)
    : Progress(total_pixels, stream, quiet, display_of(stream)) {}

Progress::Progress(std::size_t total_pixels, std::FILE* stream, bool quiet, ProgressDisplay display)
    : total_(total_pixels), stream_(stream), terminal_(display.terminal), quiet_(quiet),
      columns_(display.columns), start_(std::chrono::steady_clock::now()) {}

double Progress::elapsed_seconds() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    return elapsed.count();
}

void Progress::update(std::size_t done_pixels) {
    // A zero total would divide by zero, so nothing is reported, not even to the listener.
    if (total_ == 0) {
        return;
    }
    // Example: start_part(1000), 500 done, total 3000 gives (1000 + 500) / 3000 = 0.5.
    const double fraction =
        static_cast<double>(pixels_before_ + done_pixels) / static_cast<double>(total_);
    if (listener_) {
        listener_(fraction);
    }
    if (quiet_) {
        return;
    }
    if (terminal_) {
        draw_bar(fraction);
        return;
    }
    // A plain line at each quarter reached, the last at 100%.
    while (next_line_quarter_ <= 4 && fraction >= next_line_quarter_ / 4.0) {
        std::fprintf(stream_, "kelmora-render: %s%d%% rendered, %.1f s\n",
                     label_.empty() ? "" : (label_ + ": ").c_str(), next_line_quarter_ * 25,
                     elapsed_seconds());
        ++next_line_quarter_;
    }
}

// "[####....] 42%  1.2 s, 1.7 s left", as wide as the terminal; the bar is
// left out when the terminal is too narrow for it.
void Progress::draw_bar(double fraction) {
    const double elapsed = elapsed_seconds();
    // Example: 1.2 s elapsed at 0.4 done gives 1.8 s left. At 0 done, 0 is shown instead of
    // dividing by zero.
    const double left = fraction > 0.0 ? elapsed * (1.0 - fraction) / fraction : 0.0;
    const std::string tail =
        formatted(" %3d%%  %.1f s, %.1f s left", static_cast<int>(fraction * 100.0), elapsed, left);
    // One column stays free, so the cursor never wraps to a new line.
    const int bar_width = columns_ - 1 - 2 - static_cast<int>(tail.size());
    std::string line = label_.empty() ? "" : label_ + " ";
    // The bar is drawn only if at least 10 columns are left for it after the label.
    if (bar_width - static_cast<int>(line.size()) >= narrowest_bar) {
        const int width = bar_width - static_cast<int>(line.size());
        // The clamp keeps a share above 1 from filling past the brackets.
        const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
        line += "[" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(width - filled), '.') + "]";
    }
    line += tail;
    // Truncating keeps a long label or tail from wrapping. max() keeps a width under 1 from going
    // negative.
    line.resize(std::min(line.size(), static_cast<std::size_t>(std::max(columns_ - 1, 0))));
    // The \r goes back to the start of the line, and \033[K erases what is left of the longer
    // previous line.
    std::fprintf(stream_, "\r%s\033[K", line.c_str());
    std::fflush(stream_);
}

void Progress::finish() {
    if (!quiet_ && terminal_) {
        // Only a terminal's line is cleared: plain lines are kept.
        std::fprintf(stream_, "\r\033[K");
        std::fflush(stream_);
    }
}

void Progress::writing(const std::string& path, std::size_t pixels) {
    if (quiet_) {
        return;
    }
    if (terminal_) {
        const std::string line = "writing " + path;
        const auto room = static_cast<std::size_t>(std::max(columns_ - 1, 0));
        std::fprintf(stream_, "\r%s\033[K", line.substr(0, room).c_str());
        std::fflush(stream_);
    } else if (pixels >= large_image_pixels) {
        std::fprintf(stream_, "kelmora-render: writing %s\n", path.c_str());
    }
}

} // namespace krender
