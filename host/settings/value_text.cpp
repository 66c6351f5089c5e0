/*
 * Turns parameter text into typed values and refuses bad text by throwing UsageError with a reason
 * about the text alone. Number reading is left to parse_float, parse_whole, parse_wholes and
 * split_text, and each reader adds its own range checks. region_problem returns a reason or an
 * empty string, and read_region turns a reason into a refusal. plate_factor_problem works the same
 * way but hands its reason back to the caller instead of throwing.
 */
#include "settings/value_text.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"

#include <climits>
#include <cmath>
#include <vector>

namespace krender {

namespace {

[[noreturn]] void refuse(const std::string& why) {
    throw UsageError(why);
}

std::string region_problem(const Region& r, int width, int height) {
    // Inversion is tested first so that an inverted region is reported as inverted rather than
    // under the emptiness message.
    if (r.x1 < r.x0 || r.y1 < r.y0) {
        return "is inverted (X1 must not be below X0, nor Y1 below Y0)";
    }
    if (r.empty()) {
        return "is empty (the ends are exclusive: X1 > X0 and Y1 > Y0)";
    }
    if (!r.lies_within(width, height)) {
        return "reaches outside the " + std::to_string(width) + "x" + std::to_string(height) +
               " frame";
    }
    return "";
}

} // namespace

float read_real(const std::string& text) {
    float value = 0.0f;
    if (!parse_float(text, value)) {
        refuse("'" + text + "' is not a number");
    }
    return value;
}

long read_whole(const std::string& text, long low, long high) {
    long value = 0;
    // Parsing over the whole long range first means a number outside [low, high] gets the range
    // message rather than "not a whole number".
    if (!parse_whole(text, LONG_MIN, LONG_MAX, value)) {
        refuse("'" + text + "' is not a whole number");
    }
    if (value < low || value > high) {
        refuse("'" + text + "' is out of range (" + std::to_string(low) + " to " +
               std::to_string(high) + ")");
    }
    return value;
}

Vec3 read_vec3(const std::string& text) {
    const std::vector<std::string> parts = split_text(text, ",");
    Vec3 value;
    if (parts.size() != 3 || !parse_float(parts[0], value.x) || !parse_float(parts[1], value.y) ||
        !parse_float(parts[2], value.z)) {
        refuse("expects three comma-separated numbers X,Y,Z, not '" + text + "'");
    }
    return value;
}

Region read_region(const std::string& text, int width, int height) {
    long bounds[4] = {};
    // Bounds of plus or minus 1e9 keep every value within a 32-bit int for the casts that build
    // the Region.
    if (!parse_wholes(text, ",", 4, -1000000000L, 1000000000L, bounds)) {
        refuse("expects four comma-separated whole numbers X0,Y0,X1,Y1, not '" + text + "'");
    }
    const Region region{static_cast<int>(bounds[0]), static_cast<int>(bounds[1]),
                        static_cast<int>(bounds[2]), static_cast<int>(bounds[3])};
    const std::string problem = region_problem(region, width, height);
    if (!problem.empty()) {
        refuse("'" + text + "' " + problem);
    }
    return region;
}

AmountSweep read_sweep(const std::string& text) {
    const std::vector<std::string> parts = split_text(text, ":");
    AmountSweep sweep;
    long count = 0;
    if (parts.size() != 3 || !parse_float(parts[0], sweep.from) ||
        !parse_float(parts[1], sweep.to) || !parse_whole(parts[2], 0, 1000000000L, count)) {
        refuse("expects FROM:TO:COUNT, two numbers and a whole number, not '" + text + "'");
    }
    if (!std::isfinite(sweep.from) || !std::isfinite(sweep.to)) {
        refuse("'" + text + "': the amounts must be finite");
    }
    if (count < 2 || count > most_sweep_panels) {
        refuse("'" + text + "': the count must be 2 to " + std::to_string(most_sweep_panels));
    }
    sweep.count = static_cast<int>(count);
    return sweep;
}

std::string vector_text(Vec3 v) {
    return exact_text(v.x) + "," + exact_text(v.y) + "," + exact_text(v.z);
}

std::string plate_factor_problem(const std::string& text) {
    if (text == "auto") {
        return "";
    }
    float value = 0.0f;
    const bool number = parse_float(text, value);
    // The whole range test is negated, so NaN, which fails both bounds, is refused too. For
    // example, "0.5" and "17" are refused, while "1" and "16" are accepted.
    if (!number || !(static_cast<double>(value) >= 1.0 &&
                     static_cast<double>(value) <= largest_plate_factor_asked)) {
        return "'" + text + "' is neither auto nor a number from 1 to " +
               std::to_string(static_cast<int>(largest_plate_factor_asked));
    }
    return "";
}

} // namespace krender
