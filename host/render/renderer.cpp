#include "render/renderer.h"

#include "plugin/host_state.h"
#include "render/tile_pool.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace krender {

namespace {

const int tile_size = 16;

struct Tiles {
    Region frame_part;
    int columns = 0;
    int count = 0;

    explicit Tiles(Region region)
        : frame_part(region), columns((region.width() + tile_size - 1) / tile_size),
          count(columns * ((region.height() + tile_size - 1) / tile_size)) {}

    Region tile(int index) const {
        Region tile;
        tile.x0 = frame_part.x0 + (index % columns) * tile_size;
        tile.y0 = frame_part.y0 + (index / columns) * tile_size;
        tile.x1 = std::min(tile.x0 + tile_size, frame_part.x1);
        tile.y1 = std::min(tile.y0 + tile_size, frame_part.y1);
        return tile;
    }
};

mi_color eye_sample(const RenderJob& job, int x, int y, int index, RayTally& tally) {
    const SquarePoint offset = sample_offset(x, y, index, job.samples_per_pixel);
    const Vec3 direction = job.camera->eye_direction(static_cast<float>(x) + offset.x,
                                                     static_cast<float>(y) + offset.y);
    const Vec3 eye = job.camera->eye();
    SampleRandom random(x, y, index, job.samples_per_pixel);
    HostState state{};
    state.record.camera = &job.camera->record();
    state.record.org = {eye.x, eye.y, eye.z};
    state.record.dir = {direction.x, direction.y, direction.z};
    state.camera = job.camera;
    state.shading = job.shading;
    state.random = &random;
    state.tally = &tally;

    mi_color colour{0.0f, 0.0f, 0.0f, 0.0f};
    const std::uint64_t untraceable_before = tally.untraceable;
    const mi_boolean traced = job.lens.shader != nullptr
                                  ? job.lens.shader(&colour, &state.record, &job.lens.params)
                                  : trace_eye(state, state.record.org, state.record.dir, colour);
    ++tally.eye_samples;
    if (traced == 0) {
        // An empty ray the host could not trace is not the lens's doing.
        if (tally.untraceable == untraceable_before) {
            ++tally.blacked_out;
        }
        colour = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    return colour;
}

mi_color render_pixel(const RenderJob& job, int x, int y, RayTally& tally) {
    mi_color sum{0.0f, 0.0f, 0.0f, 0.0f};
    for (int index = 0; index < job.samples_per_pixel; ++index) {
        const mi_color sample = eye_sample(job, x, y, index, tally);
        sum = {sum.r + sample.r, sum.g + sample.g, sum.b + sample.b, sum.a + sample.a};
    }
    const float weight = 1.0f / static_cast<float>(job.samples_per_pixel);
    return {sum.r * weight, sum.g * weight, sum.b * weight, sum.a * weight};
}

void render_tile(const RenderJob& job, Region tile, const RenderTarget& target, RayTally& tally) {
    for (int y = tile.y0; y < tile.y1; ++y) {
        for (int x = tile.x0; x < tile.x1; ++x) {
            target.image->at(x + target.offset_x, y + target.offset_y) =
                render_pixel(job, x, y, tally);
        }
    }
}

// What the render threads share: the finished pixels for the progress
// report, redrawn a few times a second by whichever thread gets to it and
// once at the end, and the rays each thread counted.
class Shared {
  public:
    explicit Shared(Progress& progress) : progress_(progress) {}

    void finished(std::size_t pixels) {
        const std::size_t done = done_pixels_ += pixels;
        const std::unique_lock<std::mutex> lock(report_mutex_, std::try_to_lock);
        const auto now = std::chrono::steady_clock::now();
        if (lock.owns_lock() && now >= next_report_) {
            next_report_ = now + std::chrono::milliseconds(100);
            progress_.update(done);
        }
    }
    // Once every thread is done.
    void report_final() { progress_.update(done_pixels_); }
    void add(const RayTally& counted) {
        const std::lock_guard<std::mutex> lock(tally_mutex_);
        tally_ += counted;
    }
    RayTally tally() const { return tally_; }

  private:
    Progress& progress_;
    std::atomic<std::size_t> done_pixels_{0};
    std::mutex report_mutex_;
    std::chrono::steady_clock::time_point next_report_{};
    std::mutex tally_mutex_;
    RayTally tally_;
};

bool stop_requested(const RenderJob& job) {
    return job.stop != nullptr && job.stop->load(std::memory_order_relaxed);
}

} // namespace

RenderStats render(const RenderJob& job, const RenderTarget& target, Progress& progress) {
    const Tiles tiles(job.frame_part);
    Shared shared(progress);
    std::atomic<bool> stopped{false};
    // Rays are counted on each thread's own stack, and added up once per
    // chunk: counting in shared memory would bounce a cache line between
    // cores on every ray.
    share_out(tiles.count, std::max(1, job.threads), [&](int begin, int end) {
        RayTally counted;
        for (int index = begin; index < end && !stopped; ++index) {
            if (stop_requested(job)) {
                stopped = true;
                break;
            }
            const Region tile = tiles.tile(index);
            render_tile(job, tile, target, counted);
            shared.finished(tile.pixel_count());
        }
        shared.add(counted);
    });
    shared.report_final();
    progress.finish();

    RenderStats stats;
    stats.tally = shared.tally();
    stats.seconds = progress.elapsed_seconds();
    stats.complete = !stopped;
    return stats;
}

} // namespace krender
