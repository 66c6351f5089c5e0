/*
 * Builds triangle meshes of a quad, a sphere and a flat-topped cylinder for scenes made in code.
 * Each maker starts an empty Mesh with its material, then appends vertices and indices through
 * append_quad or append_grid. Both take their first index from the vertex count before appending,
 * so several pieces can share one mesh. Grid shapes give every vertex a normal; the quad adds
 * none, so it is shaded flat.
 */
#include "scene/mesh_shapes.h"

#include <cmath>

namespace krender {

namespace {

const float pi = 3.14159265358979f;

std::uint32_t vertex_count(const Mesh& mesh) {
    return static_cast<std::uint32_t>(mesh.positions.size());
}

void add_triangle(Mesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
}

// Two triangles over four vertices given counter-clockwise.
void add_quad_indices(Mesh& mesh, std::uint32_t first) {
    add_triangle(mesh, first, first + 1, first + 2);
    add_triangle(mesh, first, first + 2, first + 3);
}

// Corners go in the order corner, +a, +a+b, +b, which add_quad_indices splits along the diagonal
// from corner to +a+b.
void append_quad(Mesh& mesh, Vec3 corner, Vec3 edge_a, Vec3 edge_b) {
    const std::uint32_t first = vertex_count(mesh);
    mesh.positions.insert(mesh.positions.end(),
                          {corner, corner + edge_a, corner + edge_a + edge_b, corner + edge_b});
    add_quad_indices(mesh, first);
}

// A grid of vertices over (u, v) in [0,1]^2, indexed so that rows of quads
// join neighbouring rows; `surface` gives each vertex's position and normal.
template <typename Surface> void append_grid(Mesh& mesh, int columns, int rows, Surface surface) {
    // Rows hold columns + 1 vertices because u and v both reach 1; the sphere's 64 by 32 grid
    // gives 65 × 33 = 2145 vertices.
    const std::uint32_t first = vertex_count(mesh);
    for (int row = 0; row <= rows; ++row) {
        for (int column = 0; column <= columns; ++column) {
            const float u = static_cast<float>(column) / static_cast<float>(columns);
            const float v = static_cast<float>(row) / static_cast<float>(rows);
            Vec3 normal;
            mesh.positions.push_back(surface(u, v, normal));
            mesh.normals.push_back(normal);
        }
    }
    const auto stride = static_cast<std::uint32_t>(columns + 1);
    for (std::uint32_t row = 0; row < static_cast<std::uint32_t>(rows); ++row) {
        for (std::uint32_t column = 0; column < static_cast<std::uint32_t>(columns); ++column) {
            // The quad's first vertex; with stride 49, row 0 and column 2 give the triangles (2,
            // 51, 52) and (2, 52, 3), offset by first.
            const std::uint32_t corner = first + row * stride + column;
            add_triangle(mesh, corner, corner + stride, corner + stride + 1);
            add_triangle(mesh, corner, corner + stride + 1, corner + 1);
        }
    }
}

} // namespace

Mesh make_quad(Vec3 corner, Vec3 edge_a, Vec3 edge_b, std::uint32_t material) {
    Mesh mesh;
    mesh.material = material;
    append_quad(mesh, corner, edge_a, edge_b);
    return mesh;
}

Mesh make_sphere(Vec3 centre, float radius, std::uint32_t material) {
    Mesh mesh;
    mesh.material = material;
    // u sweeps the azimuth once around, and v the polar angle from the +y pole to the −y pole. The
    // unit normal is also the direction from the centre, and the vertices of each pole row
    // coincide.
    append_grid(mesh, 64, 32, [&](float u, float v, Vec3& normal) {
        const float azimuth = 2.0f * pi * u;
        const float polar = pi * v;
        normal = {std::sin(polar) * std::cos(azimuth), std::cos(polar),
                  -std::sin(polar) * std::sin(azimuth)};
        return centre + normal * radius;
    });
    return mesh;
}

Mesh make_cylinder(Vec3 base_centre, float radius, float height, std::uint32_t material) {
    Mesh mesh;
    mesh.material = material;
    append_grid(mesh, 48, 1, [&](float u, float v, Vec3& normal) {
        const float azimuth = 2.0f * pi * u;
        normal = {std::cos(azimuth), 0.0f, -std::sin(azimuth)};
        // v 0 is the top rim and v 1 the base; normals are horizontal.
        return base_centre + normal * radius + Vec3{0.0f, height * (1.0f - v), 0.0f};
    });
    // The cap is flat: its own normals, so it is shaded as a disc.
    const Vec3 top = base_centre + Vec3{0.0f, height, 0.0f};
    // v runs from the top centre, where the whole row meets, to the rim at v 1. These vertices are
    // apart from the side's, so the rim carries both kinds of normal.
    append_grid(mesh, 48, 1, [&](float u, float v, Vec3& normal) {
        const float azimuth = 2.0f * pi * u;
        normal = {0.0f, 1.0f, 0.0f};
        return top + Vec3{std::cos(azimuth), 0.0f, -std::sin(azimuth)} * (radius * v);
    });
    return mesh;
}

} // namespace krender
