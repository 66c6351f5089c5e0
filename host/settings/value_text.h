// Reading the values that parameters take from their text. Each reader
// throws UsageError with what is wrong with the text (without the flag or
// key it came under, which the caller knows).
#ifndef KELMORA_RENDER_SETTINGS_VALUE_TEXT_H
#define KELMORA_RENDER_SETTINGS_VALUE_TEXT_H

#include "common/region.h"
#include "common/vec3.h"
#include "settings/settings.h"

#include <string>

namespace krender {

float read_real(const std::string& text);
long read_whole(const std::string& text, long low, long high);
Vec3 read_vec3(const std::string& text);

// X0,Y0,X1,Y1 in pixels, the ends exclusive; it must be a non-empty part of
// a width x height frame.
Region read_region(const std::string& text, int width, int height);

// FROM:TO:COUNT, COUNT from 2 to most_sweep_panels.
constexpr int most_sweep_panels = 64;
AmountSweep read_sweep(const std::string& text);

// A plate's overscan or density: "auto", or a number from 1 to
// largest_plate_factor_asked. Empty, or why the text is neither.
constexpr double largest_plate_factor_asked = 16.0;
std::string plate_factor_problem(const std::string& text);

// A float as the shortest text that reads back to it; X,Y,Z of such.
std::string vector_text(Vec3 v);

} // namespace krender

#endif
