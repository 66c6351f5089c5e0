// The renderer's parts that the lens depends on: the host functions'
// transforms, the filter that keeps invalid rays away from Embree, the
// tracer's choice among equally near triangles, and the stratified sample
// positions.
#include "camera/camera.h"
#include "plugin/lens_plugin.h"
#include "render/host_state.h"
#include "render/renderer.h"
#include "render/sampling.h"
#include "render/shading.h"
#include "render/tracer.h"
#include "scene/default_scene.h"
#include "tilted_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

using namespace krender;

// The host functions the plug-in calls, on the same vector for in and out.
TEST(RenderHostFunctions, TransformsWorkInPlaceAndRoundTrip) {
    const Camera camera(tilted_camera(), 64, 48);
    HostState state{};
    state.record.camera = &camera.record();
    state.camera = &camera;
    const mi_vector original{0.3f, -0.5f, 0.81f};
    mi_vector vector = original;
    mi_vector_to_camera(&state.record, &vector, &vector);
    const Vec3 expected = camera.world_to_camera({original.x, original.y, original.z});
    EXPECT_EQ(vector.x, expected.x);
    EXPECT_EQ(vector.y, expected.y);
    EXPECT_EQ(vector.z, expected.z);
    mi_vector_from_camera(&state.record, &vector, &vector);
    EXPECT_NEAR(vector.x, original.x, 1e-6f);
    EXPECT_NEAR(vector.y, original.y, 1e-6f);
    EXPECT_NEAR(vector.z, original.z, 1e-6f);
}

TEST(RenderTraceEye, RaysEmbreeWouldRejectComeBackEmptyWithoutATrace) {
    const Scene empty_scene;
    const Tracer tracer(empty_scene);
    const SceneShading shading(empty_scene, tracer);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        mi_vector direction;
        mi_boolean traced;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, -1.0f}, 1},  {{0.0f, 3.0f, -2.0f}, 1},   {{1e-40f, 0.0f, 0.0f}, 1},
        {{1e18f, 0.0f, -1.0f}, 1}, {{nan, 0.0f, -1.0f}, 0},    {{0.0f, 0.0f, nan}, 0},
        {{0.0f, -inf, -1.0f}, 0},  {{0.0f, 0.0f, 1.9e18f}, 0}, {{-2e18f, 0.0f, 0.0f}, 0},
        {{0.0f, 0.0f, 0.0f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.direction.x << "," << c.direction.y << "," << c.direction.z);
        SampleRandom random(0, 0, Strata(1));
        RayTally tally;
        HostState state{};
        state.shading = &shading;
        state.random = &random;
        state.tally = &tally;
        mi_color colour{0.5f, 0.5f, 0.5f, 0.5f};
        EXPECT_EQ(trace_eye(state, {0.0f, 1.0f, 0.0f}, c.direction, colour), c.traced);
        EXPECT_EQ(tally.rays_cast, c.traced != 0 ? 1u : 0u);
        EXPECT_EQ(colour.a, c.traced != 0 ? 1.0f : 0.0f);
        if (c.traced == 0) {
            EXPECT_EQ(colour.r + colour.g + colour.b, 0.0f);
        }
    }
}

// Each render thread counts in its own tally, added up at the end: every
// count is the same on one thread as on several, and so is every pixel.
// Lens settings that black out some eye rays, and some that make rays that
// cannot be traced, so that each count has something in it.
TEST(RenderTally, CountsDoNotDependOnTheThreadCount) {
    const Scene scene = default_scene();
    const Camera camera(CameraSettings{}, 37, 29);
    const Tracer tracer(scene);
    const SceneShading shading(scene, tracer);
    const kelmora_shader_fn shader = load_lens_plugin(KELMORA_PLUGIN_FILE, "kelmora").shader;
    struct Case {
        const char* name;
        kelmora_params lens;
        int ray_group;
    };
    const Case cases[] = {
        {"clipped, one by one", {0.75f, 1.0f, 1.0f, 1.0f, 1}, 1},
        {"clipped, in groups", {0.75f, 1.0f, 1.0f, 1.0f, 1}, 16},
        {"untraceable, in groups", {3.0f, 1.0f, 1.0f, 1.0f, 0}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelRender job;
        job.camera = &camera;
        job.shading = &shading;
        job.lens = {shader, c.lens};
        job.frame_part = {0, 0, 37, 29};
        job.samples_per_pixel = 3;
        job.ray_group = c.ray_group;
        const auto render_on = [&job](int threads, Image& image) {
            job.threads = threads;
            Progress quiet(job.frame_part.pixel_count(), stderr, true);
            return render(job, {&image, 0, 0}, quiet).tally;
        };
        Image serial_image(job.frame_part), parallel_image(job.frame_part);
        const RayTally serial = render_on(1, serial_image);
        const RayTally parallel = render_on(3, parallel_image);
        EXPECT_EQ(serial.eye_samples, 37u * 29u * 3u);
        EXPECT_GT(serial.rays_cast, 0u);
        EXPECT_GT(serial.blacked_out + serial.untraceable, 0u);
        EXPECT_EQ(parallel.eye_samples, serial.eye_samples);
        EXPECT_EQ(parallel.rays_cast, serial.rays_cast);
        EXPECT_EQ(parallel.blacked_out, serial.blacked_out);
        EXPECT_EQ(parallel.untraceable, serial.untraceable);
        EXPECT_EQ(std::memcmp(serial_image.pixels().data(), parallel_image.pixels().data(),
                              serial_image.pixels().size() * sizeof(mi_color)),
                  0);
    }
}

// Two meshes of the very same four triangles in the plane z = 0: each half
// of the square (-1,-1)..(1,1) twice, with its corners in another order, so
// that every triangle over a point lies at exactly the same distance from
// the eye. Mesh 1 lists them in reverse.
Scene stacked_halves() {
    Mesh mesh;
    mesh.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    // Below the diagonal x = y, above it, below it again, above it again.
    mesh.indices = {0, 1, 2, 0, 2, 3, 1, 2, 0, 2, 3, 0};
    Scene scene;
    scene.materials.emplace_back();
    scene.meshes = {mesh, mesh};
    std::vector<std::uint32_t>& reversed = scene.meshes[1].indices;
    reversed = {2, 3, 0, 1, 2, 0, 0, 2, 3, 0, 1, 2};
    return scene;
}

// Whichever query traces a ray, and whatever rays share its packet, it keeps
// the equally near triangle of the lowest mesh and then the lowest index:
// mesh 0's triangle 0 below the diagonal and its triangle 1 above it.
TEST(RenderTracer, OfEquallyNearTrianglesTheLowestIndexIsKept) {
    const Scene scene = stacked_halves();
    const Tracer tracer(scene);
    const Vec3 eye{0.3f, 0.2f, 2.0f};
    std::vector<Vec3> targets;
    for (int row = 0; row < 23; ++row) {
        for (int column = 0; column < 23; ++column) {
            const float x = -0.95f + 0.085f * static_cast<float>(column);
            const float y = -0.95f + 0.085f * static_cast<float>(row);
            if (std::fabs(x - y) > 0.02f) {
                targets.push_back({x, y, 0.0f});
            }
        }
    }
    const auto expect_kept = [&](const Vec3& target, bool found, const Hit& hit) {
        SCOPED_TRACE(testing::Message() << target.x << "," << target.y);
        ASSERT_TRUE(found);
        EXPECT_EQ(hit.mesh, 0u);
        EXPECT_EQ(hit.triangle, target.x > target.y ? 0u : 1u);
    };
    for (const Vec3& target : targets) {
        Hit hit;
        expect_kept(target, tracer.closest_hit(eye, normalize(target - eye), hit), hit);
    }
    // Batches of every size up to two packets and a bit, in two orders.
    for (std::size_t size = 1; size <= 37; ++size) {
        for (const bool backwards : {false, true}) {
            HitBatch batch;
            std::vector<Vec3> traced;
            for (std::size_t i = 0; i < size; ++i) {
                const std::size_t pick = (size * 7 + i * 13) % targets.size();
                traced.push_back(targets[backwards ? targets.size() - 1 - pick : pick]);
                batch.add(eye, normalize(traced.back() - eye));
            }
            tracer.closest_hits(batch);
            for (std::size_t i = 0; i < size; ++i) {
                Hit hit;
                expect_kept(traced[i], batch.hit(i, hit), hit);
            }
        }
    }
}

// Each sample lands in its own row stratum, and in its own column stratum
// when the count is a product of the grid's sides.
TEST(RenderSampling, PixelSamplesAreStratifiedInEachAxis) {
    for (const int count : {2, 4, 6, 9, 12, 16, 7}) {
        SCOPED_TRACE(count);
        const int columns = static_cast<int>(std::sqrt(static_cast<double>(count)));
        const bool full_grid = count % columns == 0;
        std::set<int> rows_hit, columns_hit;
        for (int index = 0; index < count; ++index) {
            const SquarePoint offset = sample_offset(17, 5, index, count);
            ASSERT_GE(offset.x, 0.0f);
            ASSERT_LT(offset.x, 1.0f);
            ASSERT_GE(offset.y, 0.0f);
            ASSERT_LT(offset.y, 1.0f);
            rows_hit.insert(static_cast<int>(offset.y * static_cast<float>(count)));
            columns_hit.insert(static_cast<int>(offset.x * static_cast<float>(count)));
        }
        EXPECT_EQ(rows_hit.size(), static_cast<std::size_t>(count));
        if (full_grid) {
            EXPECT_EQ(columns_hit.size(), static_cast<std::size_t>(count));
        }
    }
    const SquarePoint single = sample_offset(17, 5, 0, 1);
    EXPECT_EQ(single.x, 0.5f);
    EXPECT_EQ(single.y, 0.5f);
}
