// What reading a scene file in a child process costs against reading it in
// this process: a binary PLY grid of about a million triangles, read by
// load_scene_file here and by read_scene_in_child through kelmora-render's
// reader program, the two sides alternating, the medians compared.
//
// Usage: kelmora-scene-read-bench KELMORA_SCENE_READER [--rounds N]
// Prints one tab-separated row: what, child ns, in-process ns, ratio, target.
#include "scene/scene_file.h"
#include "scene/scene_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A 708 by 708 grid gives 501,264 vertices.
const int grid_side = 708; // 707 x 707 quads: 999,698 triangles

// This writes the value's bytes in host order, so the data matches the binary_little_endian header
// only on a little-endian host.
template <typename T> void put(std::ofstream& out, T value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// The header counts must match the body that follows: three floats per vertex, then for each face
// one count byte of 3 and three 32-bit indices.
void write_grid(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const int quads = grid_side - 1;
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << grid_side * grid_side
        << "\nproperty float x\nproperty float y\nproperty float z\nelement face "
        << 2 * quads * quads << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (int y = 0; y < grid_side; ++y) {
        for (int x = 0; x < grid_side; ++x) {
            put(out, static_cast<float>(x));
            put(out, static_cast<float>(y));
            // Heights run from 0 to 6 so the grid is not flat; for example, x 3 and y 5 give 15 %
            // 7, which is 1.
            put(out, static_cast<float>((x * y) % 7));
        }
    }
    for (int y = 0; y < quads; ++y) {
        for (int x = 0; x < quads; ++x) {
            // For x 2 and y 1 the corner is 710, so the quad splits along its diagonal into
            // triangles (710, 711, 1419) and (710, 1419, 1418).
            const int corner = y * grid_side + x;
            const int triangles[2][3] = {{corner, corner + 1, corner + grid_side + 1},
                                         {corner, corner + grid_side + 1, corner + grid_side}};
            for (const auto& triangle : triangles) {
                put(out, static_cast<std::uint8_t>(3));
                for (int i = 0; i < 3; ++i) {
                    put(out, static_cast<std::int32_t>(triangle[i]));
                }
            }
        }
    }
}

// Only the read callback is timed, and it includes the triangle count, which is handed back so the
// caller can compare the two sides.
double timed_ns(const std::function<std::size_t()>& read, std::size_t& triangles) {
    const auto start = Clock::now();
    triangles = read();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The values are taken by copy so sorting leaves the caller's vector alone; an even count returns
// the upper middle value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::size_t triangle_count(const krender::Scene& scene) {
    std::size_t triangles = 0;
    for (const krender::Mesh& mesh : scene.meshes) {
        triangles += mesh.indices.size() / 3;
    }
    return triangles;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelmora-scene-read-bench KELMORA_SCENE_READER [--rounds N]\n");
        return 2;
    }
    const std::string reader = argv[1];
    // --rounds is recognised only as the first flag; a non-number gives 0, and the loop raises
    // that to one round.
    const int rounds = argc >= 4 && std::strcmp(argv[2], "--rounds") == 0 ? std::atoi(argv[3]) : 7;
    // The process id in the name keeps simultaneous runs from writing the same file.
    const std::string path = (fs::temp_directory_path() /
                              ("kelmora-scene-read-bench-" + std::to_string(getpid()) + ".ply"))
                                 .string();
    try {
        write_grid(path);
        std::vector<double> child, in_process;
        std::size_t child_triangles = 0, own_triangles = 0;
        // Each round times one read per side, so drift over the run weighs on both medians alike.
        for (int round = 0; round < std::max(rounds, 1); ++round) {
            child.push_back(timed_ns(
                [&] { return triangle_count(krender::read_scene_in_child(path, {}, reader)); },
                child_triangles));
            in_process.push_back(timed_ns(
                [&] { return triangle_count(krender::load_scene_file(path)); }, own_triangles));
        }
        fs::remove(path);
        // Only the last round's counts are compared.
        if (child_triangles != own_triangles) {
            std::fprintf(stderr, "the two sides read different scenes\n");
            return 1;
        }
        std::printf(
            "scene file read (%zu triangles), child process / in process\t%.0f\t%.0f\t%.3f\t"
            "<= 1.2\n",
            own_triangles, median(child), median(in_process), median(child) / median(in_process));
    } catch (const std::exception& error) {
        // The file is removed on failure as well, so no path leaves it behind.
        fs::remove(path);
        std::fprintf(stderr, "kelmora-scene-read-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
