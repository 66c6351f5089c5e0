#include "render/sampling.h"

#include "common/sanitizers.h"

#include <cmath>

namespace krender {

namespace {

std::uint64_t mix64(std::uint64_t value) {
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ull;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

} // namespace

std::uint32_t pixel_seed(int pixel_x, int pixel_y) {
    const auto packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pixel_x)) << 32) |
                        static_cast<std::uint32_t>(pixel_y);
    return static_cast<std::uint32_t>(mix64(packed));
}

namespace {

bool is_power_of_two(std::uint32_t value) {
    return (value & (value - 1)) == 0;
}

// value % length, by a mask where length is a power of two (the usual
// sample counts and their square roots).
std::uint32_t remainder(std::uint32_t value, std::uint32_t length) {
    return is_power_of_two(length) ? value & (length - 1) : value % length;
}

std::uint32_t quotient(std::uint32_t value, std::uint32_t divisor) {
    return is_power_of_two(divisor) ? value >> __builtin_ctz(divisor) : value / divisor;
}

// One round of the permutation below, for indices under mask + 1 (mask all
// ones in its low bits).
inline std::uint32_t permute_round(std::uint32_t i, std::uint32_t mask, std::uint32_t seed) {
    i ^= seed;
    i *= 0xe170893d;
    i ^= seed >> 16;
    i ^= (i & mask) >> 4;
    i ^= seed >> 8;
    i *= 0x0929eb3f;
    i ^= seed >> 23;
    i ^= (i & mask) >> 1;
    i *= 1 | seed >> 27;
    i *= 0x6935fa69;
    i ^= (i & mask) >> 11;
    i *= 0x74dcb303;
    i ^= (i & mask) >> 2;
    i *= 0x9e501cc3;
    i ^= (i & mask) >> 2;
    i *= 0xc860a3df;
    i &= mask;
    i ^= i >> 5;
    return i;
}

// A pseudo-random permutation of [0, length), after Kensler's "Correlated
// Multi-Jittered Sampling" (2013).
std::uint32_t permute(std::uint32_t i, std::uint32_t length, std::uint32_t seed) {
    if (length == 1) {
        return 0; // what the rounds below come to for one element
    }
    std::uint32_t mask = length - 1;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    do {
        i = permute_round(i, mask, seed);
    } while (i >= length);
    return remainder(i + seed, length);
}

// The loops below that work on many indices at once are also built for
// AVX2, which multiplies eight 32-bit integers in one instruction; the
// machine's processor picks the build when the program loads. Their
// arithmetic is on integers, so the results are the same bits either way.
// ThreadSanitizer's runtime is not up yet when the loader picks, so its
// builds go without.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(KELMORA_UNDER_TSAN)
#define KELMORA_ALSO_FOR_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define KELMORA_ALSO_FOR_AVX2
#endif

// permute() of every index under a power-of-two length, which takes one
// round each: a loop the compiler can run on several indices at once.
KELMORA_ALSO_FOR_AVX2
void permute_all(std::uint32_t* out, std::uint32_t length, std::uint32_t seed) {
    const std::uint32_t mask = length - 1;
    for (std::uint32_t i = 0; i < length; ++i) {
        out[i] = (permute_round(i, mask, seed) + seed) & mask;
    }
}

// out[i] = permute(i, length, seed) for every i under length.
void permutation(std::uint32_t* out, std::uint32_t length, std::uint32_t seed) {
    if (is_power_of_two(length)) {
        permute_all(out, length, seed);
        return;
    }
    for (std::uint32_t i = 0; i < length; ++i) {
        out[i] = permute(i, length, seed);
    }
}

float hashed_unit(std::uint32_t i, std::uint32_t seed) {
    i ^= seed;
    i ^= i >> 17;
    i ^= i >> 10;
    i *= 0xb36534e5;
    i ^= i >> 12;
    i ^= i >> 21;
    i *= 0x93fc4795;
    i ^= 0xdf6e307f;
    i ^= i >> 17;
    i *= 1 | seed >> 18;
    // 24 bits, so the result is exactly representable and below 1.
    return static_cast<float>(i >> 8) * (1.0f / 16777216.0f);
}

// hashed_unit() of every index under count.
KELMORA_ALSO_FOR_AVX2
void hashed_units(float* out, std::uint32_t count, std::uint32_t seed) {
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = hashed_unit(i, seed);
    }
}

} // namespace

Strata::Strata(std::uint32_t samples)
    : count(samples), columns(static_cast<std::uint32_t>(std::sqrt(static_cast<double>(samples)))),
      rows((samples + columns - 1) / columns) {}

namespace {

// The seeds of a stratum's jitter across and down.
std::uint32_t jitter_x_seed(std::uint32_t seed) {
    return seed * 0x967a889b;
}
std::uint32_t jitter_y_seed(std::uint32_t seed) {
    return seed * 0x368cc8b7;
}

// The point of a stratum, in the given column and row of the strata, with the
// stratum's jitters.
SquarePoint point_in(std::uint32_t stratum, std::uint32_t column, std::uint32_t row,
                     const Strata& strata, float jitter_x, float jitter_y) {
    const float sub_column = (static_cast<float>(row) + jitter_x) / static_cast<float>(strata.rows);
    SquarePoint point;
    point.x = (static_cast<float>(column) + sub_column) / static_cast<float>(strata.columns);
    point.y = (static_cast<float>(stratum) + jitter_y) / static_cast<float>(strata.count);
    return point;
}

// Point `index` of `strata.count` correlated multi-jittered points in [0,1)^2.
SquarePoint multi_jittered(std::uint32_t index, const Strata& strata, std::uint32_t seed) {
    const std::uint32_t columns = strata.columns;
    const std::uint32_t stratum = permute(index, strata.count, seed * 0x51633e2d);
    const std::uint32_t column = permute(remainder(stratum, columns), columns, seed * 0x68bc21eb);
    const std::uint32_t row = permute(quotient(stratum, columns), strata.rows, seed * 0x02e5be93);
    return point_in(stratum, column, row, strata, hashed_unit(stratum, jitter_x_seed(seed)),
                    hashed_unit(stratum, jitter_y_seed(seed)));
}

// Every point of one pattern (a seed and a count), worked out together: a
// pixel's samples ask for the same patterns one after another, and all of
// them share each column's and each row's permutation.
struct Pattern {
    static constexpr std::uint32_t most_points = 64;

    std::uint32_t seed = 0;
    std::uint32_t count = 0; // 0: none yet
    SquarePoint points[most_points];

    void make(const Strata& strata, std::uint32_t pattern_seed) {
        std::uint32_t column_of[most_points], row_of[most_points], stratum_of[most_points];
        permutation(column_of, strata.columns, pattern_seed * 0x68bc21eb);
        permutation(row_of, strata.rows, pattern_seed * 0x02e5be93);
        permutation(stratum_of, strata.count, pattern_seed * 0x51633e2d);
        float jitter_x[most_points], jitter_y[most_points]; // by stratum
        hashed_units(jitter_x, strata.count, jitter_x_seed(pattern_seed));
        hashed_units(jitter_y, strata.count, jitter_y_seed(pattern_seed));
        for (std::uint32_t index = 0; index < strata.count; ++index) {
            const std::uint32_t stratum = stratum_of[index];
            points[index] = point_in(stratum, column_of[remainder(stratum, strata.columns)],
                                     row_of[quotient(stratum, strata.columns)], strata,
                                     jitter_x[stratum], jitter_y[stratum]);
        }
        seed = pattern_seed;
        count = strata.count;
    }
};

// multi_jittered(), from the thread's last pattern of each dimension where
// the count is small enough to keep it. A pixel's samples come one after
// another, so each of its patterns is made once.
SquarePoint jittered_point(std::uint32_t index, const Strata& strata, std::uint32_t seed,
                           std::uint32_t dimension) {
    if (strata.count == 1 || strata.count > Pattern::most_points) {
        return multi_jittered(index, strata, seed);
    }
    thread_local Pattern recent[8];
    Pattern& pattern = recent[dimension % 8];
    if (pattern.count != strata.count || pattern.seed != seed) {
        pattern.make(strata, seed);
    }
    return pattern.points[index];
}

} // namespace

SquarePoint sample_offset(std::uint32_t seed, int index, const Strata& strata) {
    if (strata.count == 1) {
        return {};
    }
    return jittered_point(static_cast<std::uint32_t>(index), strata, seed, 0);
}

SquarePoint sample_offset(int pixel_x, int pixel_y, int index, int count) {
    return sample_offset(pixel_seed(pixel_x, pixel_y), index,
                         Strata(static_cast<std::uint32_t>(count)));
}

SampleRandom::SampleRandom(std::uint32_t seed, int index, const Strata& strata)
    : pixel_seed_(seed), index_(static_cast<std::uint32_t>(index)), strata_(strata) {}

SquarePoint SampleRandom::next_pair() {
    ++dimension_;
    const auto seed =
        static_cast<std::uint32_t>(mix64(pixel_seed_ ^ (std::uint64_t{dimension_} << 32)));
    return jittered_point(index_, strata_, seed, dimension_);
}

} // namespace krender
