// Small single-precision vector type for the renderer's geometry.
#ifndef KELMORA_RENDER_COMMON_VEC3_H
#define KELMORA_RENDER_COMMON_VEC3_H

#include <cmath>

namespace krender {

// The members start at zero, so Vec3{} is the origin.
struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator-(Vec3 a) {
    return {-a.x, -a.y, -a.z};
}
inline Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline Vec3 operator*(float s, Vec3 a) {
    return a * s;
}
// The component-wise product, neither dot nor cross: {1,2,3} * {4,5,6} gives {4,10,18}.
inline Vec3 operator*(Vec3 a, Vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

inline float dot(Vec3 a, Vec3 b) {
    const float xy = a.x * b.x + a.y * b.y;
    return xy + a.z * b.z;
}

inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float length(Vec3 a) {
    return std::sqrt(dot(a, a));
}

// Scales by the reciprocal of the length, so a zero-length vector gives 0 times infinity, which is
// NaN in every component, and is_finite reports it.
inline Vec3 normalize(Vec3 a) {
    return a * (1.0f / length(a));
}

inline bool is_finite(Vec3 a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// Weights a by 1-t and b by t, so a t outside 0 to 1 extrapolates. lerp({0,0,0}, {2,4,6}, 0.25)
// gives {0.5,1,1.5}.
inline Vec3 lerp(Vec3 a, Vec3 b, float t) {
    return a * (1.0f - t) + b * t;
}

// From any record with float members x, y and z (the plug-in's mi_vector,
// Assimp's aiVector3D).
template <typename Xyz> Vec3 to_vec3(const Xyz& v) {
    return {v.x, v.y, v.z};
}

} // namespace krender

#endif
