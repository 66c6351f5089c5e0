/*
 * Turns flag text into vectors, pixel regions and amount sweeps. Failures are reported as a phrase
 * rather than thrown, so the caller can attach the flag name. Numbers are read with parse_float,
 * parse_whole and parse_wholes, and a region is checked against the frame only after all four of
 * its numbers parse.
 */
#include "cli/text_values.h"

#include "common/numbers.h"

#include <OpenImageIO/strutil.h>

#include <cmath>
#include <vector>

namespace krender {

namespace {

// The checks run inverted, then empty, then outside the frame, so an inverted region is never
// called empty. For example, 10,0,5,4 is inverted, while 5,0,5,4 passes that test and falls to
// empty().
std::string region_problem(const Region& r, int width, int height) {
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

std::string parse_vec3(const std::string& text, Vec3& value) {
    const std::vector<std::string> parts = OIIO::Strutil::splits(text, ",");
    if (parts.size() != 3 || !parse_float(parts[0], value.x) || !parse_float(parts[1], value.y) ||
        !parse_float(parts[2], value.z)) {
        return "expects three comma-separated numbers X,Y,Z, not '" + text + "'";
    }
    return "";
}

std::string parse_region(const std::string& text, int width, int height, Region& region) {
    long bounds[4] = {};
    // Bounds of plus or minus one billion keep every value within int before the casts below.
    if (!parse_wholes(text, ",", 4, -1000000000L, 1000000000L, bounds)) {
        return "expects four comma-separated whole numbers X0,Y0,X1,Y1, not '" + text + "'";
    }
    region = {static_cast<int>(bounds[0]), static_cast<int>(bounds[1]), static_cast<int>(bounds[2]),
              static_cast<int>(bounds[3])};
    const std::string problem = region_problem(region, width, height);
    // The quoted text comes before the problem phrase, for example "'0,0,5000,10' reaches outside
    // the 1920x1080 frame".
    return problem.empty() ? "" : "'" + text + "' " + problem;
}

std::string parse_sweep(const std::string& text, int most_panels, AmountSweep& sweep) {
    const std::vector<std::string> parts = OIIO::Strutil::splits(text, ":");
    long count = 0;
    if (parts.size() != 3 || !parse_float(parts[0], sweep.from) ||
        !parse_float(parts[1], sweep.to) || !parse_whole(parts[2], 0, 1000000000L, count)) {
        return "expects FROM:TO:COUNT, two numbers and a whole number, not '" + text + "'";
    }
    // Infinite or NaN amounts are refused here even when they parse.
    if (!std::isfinite(sweep.from) || !std::isfinite(sweep.to)) {
        return "'" + text + "': the amounts must be finite";
    }
    // For example, 0:1:1 is refused with "the count must be 2 to 64" when most_panels is 64.
    if (count < 2 || count > most_panels) {
        return "'" + text + "': the count must be 2 to " + std::to_string(most_panels);
    }
    // The count is stored only after every check has passed, so a refused sweep leaves sweep.count
    // as it was.
    sweep.count = static_cast<int>(count);
    return "";
}

} // namespace krender
