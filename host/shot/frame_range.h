// The frames a run renders, as --frames gives them: "N" for one frame,
// "A-B" for A to B, "A-B:STEP" for every STEP-th frame from A up to B
// ("1-25:12" is 1, 13 and 25; "1-24:12" is 1 and 13).
//
// Frame numbers are whole numbers from 0 to largest_frame. Negative frames
// are refused: "-5-10" would read two ways, and a padded file name such as
// "shot.-005.exr" sorts apart from the rest of its shot.
#ifndef KELMORA_RENDER_SHOT_FRAME_RANGE_H
#define KELMORA_RENDER_SHOT_FRAME_RANGE_H

#include <string>
#include <vector>

namespace krender {

// The highest frame number a range or a key may name.
constexpr int largest_frame = 9999999;

struct FrameRange {
    int first = 0;
    int last = 0; // as given; the last frame rendered is last_frame()
    int step = 1;

    // How many frames the range holds (at least 1).
    int count() const;
    // The index-th frame, 0 <= index < count().
    int frame_at(int index) const;
    // The highest frame rendered: last itself, or the step before it.
    int last_frame() const;
    std::vector<int> frames() const;
};

// Reads a range of frames; throws UsageError (why, for the caller to put
// after the flag's name) for junk, an empty or reversed range, a step below
// 1, or a number above largest_frame.
FrameRange parse_frame_range(const std::string& text);

// One frame number (decimal digits only, 0 to largest_frame): false for
// anything else, "+7", " 7" and "-7" included.
bool parse_frame_number(const std::string& text, int& frame);

} // namespace krender

#endif
