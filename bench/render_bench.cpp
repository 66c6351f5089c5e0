// The renderer's costs, each a ratio of two sides measured in one run, with
// the plug-in loaded from its binary as kelmora-render loads it:
//   - a frame with the lens against the same frame without it (the pinhole);
//   - a frame on two threads against the same frame on one;
//   - the eye-ray path (tiles, per-ray state, the plug-in and its two camera
//     transforms, the host's ray checks, the Embree query and the hit's
//     albedo) against a bare loop of Embree's closest-hit query (one
//     rtcIntersect1 each, with no tie-break of the tracer's own) over the
//     very rays that path traced;
//   - the tracer alone, those rays in packets of 16 as a ray group traces
//     them, against the same bare loop: the most the packets can give.
// Every frame is the built-in scene at 640x480, 1 sample per pixel.
//
// Usage: kelmora-render-bench [benchmark flags] [--rows]
#include "bench_main.h"
#include "bench_shading.h"
#include "job/run_plan.h"
#include "plugin/lens_plugin.h"
#include "render/renderer.h"
#include "render/shading.h"
#include "render/tracer.h"
#include "scene/default_scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace krender;
using kelmora_bench::EyeRay;
using Clock = std::chrono::steady_clock;

const int frame_width = 640;
const int frame_height = 480;

const Region whole_frame{0, 0, frame_width, frame_height};

// The scene, camera, Embree scene and shadings every render of this program
// shares.
struct Stage {
    Scene scene = default_scene();
    Camera camera{CameraSettings{}, frame_width, frame_height};
    Tracer tracer{scene};
    Tracer bare_embree{scene, Tracer::Ties::embree_order};
    SceneShading full{scene, tracer};
    kelmora_bench::FirstHitShading first_hit{scene, tracer};
    kelmora_shader_fn shader = nullptr;
};

// kelmora-render's own defaults: amount 0.75, scales 1, clipping on.
const kelmora_params default_lens{0.75f, 1.0f, 1.0f, 1.0f, 1};
// Every ray traced along its own direction (the bend factor is exactly 1):
// the pinhole's rays, through the plug-in.
const kelmora_params unbent_lens{0.0f, 1.0f, 1.0f, 1.0f, 0};

// Eye-ray group sizes whose primary-ray throughput is measured.
const int measured_ray_groups[] = {1, 4, 8, 16};

PanelRender make_job(const Stage& stage, const kelmora_params* lens, int threads,
                     const RayShading& shading, int ray_group = default_ray_group) {
    PanelRender job;
    job.camera = &stage.camera;
    job.shading = &shading;
    job.frame_part = whole_frame;
    if (lens != nullptr) {
        job.lens = {stage.shader, *lens};
    }
    job.samples_per_pixel = 1;
    job.threads = threads;
    job.ray_group = ray_group;
    return job;
}

struct TimedRender {
    double ns = 0.0;
    RenderStats stats;
};

TimedRender render_frame(const PanelRender& job) {
    Image image(whole_frame);
    Progress quiet(image.region().pixel_count(), stderr, true);
    const Clock::time_point start = Clock::now();
    TimedRender timed;
    timed.stats = render(job, {&image, 0, 0}, quiet);
    timed.ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return timed;
}

// Two renders of one frame, compared per pixel of wall-clock time.
struct FramePair {
    std::string name;
    std::string label;
    std::string target;
    PanelRender subject, baseline;
};

// Both sides render the frame every iteration (see alternate()). The figures
// are the counters.
void frame_against_frame(benchmark::State& state, const FramePair* pair) {
    double subject_ns = 0.0, baseline_ns = 0.0;
    kelmora_bench::alternate(
        state, [pair] { return render_frame(pair->subject).ns; },
        [pair] { return render_frame(pair->baseline).ns; }, subject_ns, baseline_ns);
    const double pixels = static_cast<double>(state.iterations()) * frame_width * frame_height;
    state.counters["subject_ns_per_pixel"] = subject_ns / pixels;
    state.counters["baseline_ns_per_pixel"] = baseline_ns / pixels;
}

// The eye-ray path against a bare loop over the rays it traced.
struct PrimaryRays {
    PanelRender eye_path;
    const Tracer* tracer = nullptr; // the renderer's
    const Tracer* bare = nullptr;   // Embree's own tie-break
    std::vector<EyeRay> rays;
};

double trace_bare(const Tracer& tracer, const std::vector<EyeRay>& rays) {
    const Clock::time_point start = Clock::now();
    unsigned hits = 0;
    Hit hit;
    for (const EyeRay& eye_ray : rays) {
        hits += tracer.closest_hit(eye_ray.origin, eye_ray.unit_direction, hit) ? 1u : 0u;
    }
    benchmark::DoNotOptimize(hits);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The same rays in batches of packet_width, as a ray group of that size
// traces them.
const std::size_t packet_width = 16;

double trace_packets(const Tracer& tracer, const std::vector<EyeRay>& rays) {
    thread_local HitBatch batch;
    const Clock::time_point start = Clock::now();
    unsigned hits = 0;
    Hit hit;
    for (std::size_t first = 0; first < rays.size(); first += packet_width) {
        batch.clear();
        const std::size_t end = std::min(first + packet_width, rays.size());
        for (std::size_t i = first; i < end; ++i) {
            batch.add(rays[i].origin, rays[i].unit_direction);
        }
        tracer.closest_hits(batch);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            hits += batch.hit(i, hit) ? 1u : 0u;
        }
    }
    benchmark::DoNotOptimize(hits);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void packets_against_bare(benchmark::State& state, const PrimaryRays* primary) {
    double packets_ns = 0.0, bare_ns = 0.0;
    kelmora_bench::alternate(
        state, [primary] { return trace_packets(*primary->tracer, primary->rays); },
        [primary] { return trace_bare(*primary->bare, primary->rays); }, packets_ns, bare_ns);
    const double rays = static_cast<double>(state.iterations() * primary->rays.size());
    state.counters["packets_ns_per_ray"] = packets_ns / rays;
    state.counters["bare_ns_per_ray"] = bare_ns / rays;
}

void eye_path_against_bare(benchmark::State& state, const PrimaryRays* primary) {
    double eye_path_ns = 0.0, bare_ns = 0.0;
    kelmora_bench::alternate(
        state, [primary] { return render_frame(primary->eye_path).ns; },
        [primary] { return trace_bare(*primary->bare, primary->rays); }, eye_path_ns, bare_ns);
    const double rays = static_cast<double>(state.iterations() * primary->rays.size());
    state.counters["eye_path_ns_per_ray"] = eye_path_ns / rays;
    state.counters["bare_ns_per_ray"] = bare_ns / rays;
}

// The rays the eye-ray path sends to Embree, in the order it sends them.
// Fails unless the path, rendered for real, casts exactly that many.
bool record_eye_rays(PrimaryRays& primary) {
    const kelmora_bench::RecordingShading recording(primary.rays);
    PanelRender recorded = primary.eye_path;
    recorded.shading = &recording;
    render_frame(recorded);
    const std::uint64_t cast = render_frame(primary.eye_path).stats.tally.rays_cast;
    if (cast != primary.rays.size()) {
        std::fprintf(stderr, "kelmora-render-bench: recorded %zu eye rays, the render cast %llu\n",
                     primary.rays.size(), static_cast<unsigned long long>(cast));
        return false;
    }
    return true;
}

// The eye path at each measured group size, all over the same rays.
std::vector<PrimaryRays> primary_rays(const Stage& stage, const std::vector<EyeRay>& rays) {
    std::vector<PrimaryRays> paths;
    for (const int group : measured_ray_groups) {
        paths.push_back({make_job(stage, &default_lens, 1, stage.first_hit, group), &stage.tracer,
                         &stage.bare_embree, rays});
    }
    return paths;
}

std::vector<FramePair> frame_pairs(const Stage& stage) {
    const PanelRender pinhole = make_job(stage, nullptr, 1, stage.full);
    const PanelRender lens = make_job(stage, &default_lens, 1, stage.full);
    return {
        {"lens_vs_pinhole/default_lens", "frame time: lens / no lens", "<= 1.05", lens, pinhole},
        {"lens_vs_pinhole/unbent_lens", "frame time: amount 0 unclipped / no lens", "<= 1.05",
         make_job(stage, &unbent_lens, 1, stage.full), pinhole},
        // Time on one thread over time on two: the gain in throughput.
        {"one_vs_two_threads/default_lens", "throughput: 2 threads / 1 thread", ">= 1.85", lens,
         make_job(stage, &default_lens, 2, stage.full)},
        // The default frame as kelmora-render renders it, against the same
        // frame with each eye ray traced on the spot: what the groups alone
        // give. Both sides share every other speed-up, so it has no target;
        // scripts/bench's baseline row times the frame against an older build.
        {"default_vs_ray_group_1/default_lens",
         "frame time: --ray-group " + std::to_string(default_ray_group) + " / --ray-group 1", "",
         lens, make_job(stage, &default_lens, 1, stage.full, 1)},
    };
}

std::vector<kelmora_bench::Comparison> register_benchmarks(const std::vector<FramePair>& pairs,
                                                           const std::vector<PrimaryRays>& paths) {
    std::vector<kelmora_bench::Comparison> comparisons;
    for (const FramePair& pair : pairs) {
        // Real time: the renders run on worker threads while this one waits,
        // so its CPU time would say nothing about how long an iteration took.
        benchmark::RegisterBenchmark(pair.name.c_str(), frame_against_frame, &pair)->UseRealTime();
        const std::string run = pair.name + "/real_time"; // as Google Benchmark names it
        comparisons.push_back({pair.label, run + ":subject_ns_per_pixel",
                               run + ":baseline_ns_per_pixel", pair.target});
    }
    // Throughput: the bare loop's time per ray over the packets'.
    const std::string packets = "packets_vs_bare_embree";
    benchmark::RegisterBenchmark(packets.c_str(), packets_against_bare, &paths.front())
        ->UseRealTime();
    comparisons.push_back({"primary rays: the tracer alone, packets of " +
                               std::to_string(packet_width) + " / bare rtcIntersect1",
                           packets + "/real_time:bare_ns_per_ray",
                           packets + "/real_time:packets_ns_per_ray", ""});
    // Throughput: the bare loop's time per ray over the eye path's.
    for (const PrimaryRays& primary : paths) {
        const std::string group = std::to_string(primary.eye_path.ray_group);
        const std::string name = "eye_path_vs_bare_embree/ray_group_" + group;
        benchmark::RegisterBenchmark(name.c_str(), eye_path_against_bare, &primary)->UseRealTime();
        const std::string run = name + "/real_time";
        comparisons.push_back(
            {"primary rays: eye path (--ray-group " + group + ") / bare rtcIntersect1",
             run + ":bare_ns_per_ray", run + ":eye_path_ns_per_ray", ">= 1.0"});
    }
    return comparisons;
}

} // namespace

int main(int argc, char** argv) {
    bool rows_only = false;
    if (!kelmora_bench::initialize_benchmarks(argc, argv, rows_only)) {
        return 2;
    }
    try {
        Stage stage;
        stage.shader = load_lens_plugin(KELMORA_PLUGIN_PATH, "kelmora").shader;
        const std::vector<FramePair> pairs = frame_pairs(stage);
        PrimaryRays recorded{make_job(stage, &default_lens, 1, stage.first_hit),
                             &stage.tracer,
                             &stage.bare_embree,
                             {}};
        if (!record_eye_rays(recorded)) {
            return 1;
        }
        const std::vector<PrimaryRays> paths = primary_rays(stage, recorded.rays);
        kelmora_bench::RatioReporter reporter(register_benchmarks(pairs, paths));
        return kelmora_bench::run_and_report(reporter, rows_only);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelmora-render-bench: %s\n", error.what());
        return 1;
    }
}
