/*
 * Reads --frames text into a FrameRange and enumerates its frames. parse_frame_range splits at the
 * first ':' and then at the first '-' of the part before it. It reads each frame through frame_in
 * and the step through step_of, and both throw UsageError when parse_frame_number's digits-only
 * check fails. FrameRange's members derive everything from first, last and step with integer
 * division, so the steps need not land on last.
 */
#include "shot/frame_range.h"

#include "common/errors.h"

#include <string>

namespace krender {

namespace {

// The room of every number --frames takes: 7 digits, beyond which the value
// is out of range before it is read.
constexpr std::size_t most_digits = 7;

// The step after ':', or 1 when there is none.
int step_of(const std::string& text, std::string::size_type colon) {
    if (colon == std::string::npos) {
        return 1;
    }
    const std::string step_text = text.substr(colon + 1);
    int step = 0;
    // parse_frame_number accepts 0, so a zero step is refused separately with its own message. An
    // empty step, as in "1-5:", fails the parse.
    if (!parse_frame_number(step_text, step)) {
        throw UsageError("the step in '" + text + "' must be a whole number from 1 to " +
                         std::to_string(largest_frame));
    }
    if (step == 0) {
        throw UsageError("the step in '" + text + "' must be 1 or more");
    }
    return step;
}

int frame_in(const std::string& text, const std::string& number) {
    int frame = 0;
    if (!parse_frame_number(number, frame)) {
        throw UsageError("expects N, A-B or A-B:STEP with frames from 0 to " +
                         std::to_string(largest_frame) + ", not '" + text + "'");
    }
    return frame;
}

} // namespace

bool parse_frame_number(const std::string& text, int& frame) {
    // Capping the length at most_digits and allowing only non-empty digit strings keeps std::stol
    // from throwing or overflowing.
    if (text.empty() || text.size() > most_digits ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const long value = std::stol(text);
    if (value > largest_frame) {
        return false;
    }
    frame = static_cast<int>(value);
    return true;
}

int FrameRange::count() const {
    // Integer division drops a partial last step: first 1, last 24, step 12 gives 23 / 12 + 1 = 2
    // frames.
    return (last - first) / step + 1;
}

int FrameRange::frame_at(int index) const {
    return first + index * step;
}

int FrameRange::last_frame() const {
    // For 1-24:12 this is frame_at(1) = 13, not 24.
    return frame_at(count() - 1);
}

std::vector<int> FrameRange::frames() const {
    std::vector<int> all;
    all.reserve(static_cast<std::size_t>(count()));
    for (int index = 0; index < count(); ++index) {
        all.push_back(frame_at(index));
    }
    return all;
}

FrameRange parse_frame_range(const std::string& text) {
    const std::string::size_type colon = text.find(':');
    // With no ':', colon is npos and substr takes the whole text.
    const std::string span = text.substr(0, colon);
    const std::string::size_type dash = span.find('-');
    FrameRange range;
    if (dash == std::string::npos) {
        if (colon != std::string::npos) {
            throw UsageError("a step needs a range A-B:STEP, not '" + text + "'");
        }
        // A single frame keeps step 1, so count() is 1.
        range.first = range.last = frame_in(text, span);
        return range;
    }
    range.first = frame_in(text, span.substr(0, dash));
    // A second '-', as in "1-2-3", leaves "2-3" here, which frame_in refuses. A leading '-', as in
    // "-5-10", leaves an empty first number, which is refused as well.
    range.last = frame_in(text, span.substr(dash + 1));
    range.step = step_of(text, colon);
    // The step is read before the order is checked, so "9-1:0" is refused for its step rather than
    // for being reversed.
    if (range.last < range.first) {
        throw UsageError("'" + text + "' is reversed: the last frame comes before the first");
    }
    return range;
}

} // namespace krender
