// Reading the vectors and lists that command-line flags take. Each parser
// returns an empty string on success, or what is wrong with the text.
#ifndef KELMORA_RENDER_CLI_TEXT_VALUES_H
#define KELMORA_RENDER_CLI_TEXT_VALUES_H

#include "common/vec3.h"
#include "image/image.h"
#include "plan/plan.h"

#include <string>

namespace krender {

std::string parse_vec3(const std::string& text, Vec3& value);

// X0,Y0,X1,Y1 in pixels, the ends exclusive; it must be a non-empty part of
// a width x height frame.
std::string parse_region(const std::string& text, int width, int height, Region& region);

// A:B:N, N from 2 to most_panels.
std::string parse_sweep(const std::string& text, int most_panels, AmountSweep& sweep);

} // namespace krender

#endif
