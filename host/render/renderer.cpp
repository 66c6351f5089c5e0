#include "render/renderer.h"

#include "common/work_sharing.h"
#include "render/eye_group.h"
#include "render/eye_sample.h"
#include "render/host_state.h"

#include <tbb/combinable.h>
#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace krender {

namespace {

const int tile_size = 16;

// A pixel's samples added up in sample order, and their average.
struct PixelSum {
    mi_color sum{0.0f, 0.0f, 0.0f, 0.0f};

    void add(mi_color sample) {
        sum = {sum.r + sample.r, sum.g + sample.g, sum.b + sample.b, sum.a + sample.a};
    }
    mi_color average(int samples) const {
        const float weight = 1.0f / static_cast<float>(samples);
        return {sum.r * weight, sum.g * weight, sum.b * weight, sum.a * weight};
    }
};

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

// Each eye sample is traced on the spot, one after the other.
class SampleByPixel {
  public:
    explicit SampleByPixel(const PanelRender& job)
        : job_(job), strata_(static_cast<std::uint32_t>(job.samples_per_pixel)) {}

    void render_tile(Region tile, const RenderTarget& target, RayTally& tally) {
        for (int y = tile.y0; y < tile.y1; ++y) {
            for (int x = tile.x0; x < tile.x1; ++x) {
                target.image->at(x + target.offset_x, y + target.offset_y) =
                    render_pixel(x, y, tally);
            }
        }
    }

  private:
    mi_color render_pixel(int x, int y, RayTally& tally) {
        PixelSum sum;
        for (int index = 0; index < job_.samples_per_pixel; ++index) {
            EyeSampleStart start;
            start_eye_sample(job_, strata_, x, y, index, start);
            random_ = start.random;
            sum.add(call_lens(job_, start.direction, state_, random_, tally));
        }
        return sum.average(job_.samples_per_pixel);
    }

    const PanelRender& job_;
    Strata strata_;
    HostState state_{};
    SampleRandom random_;
};

// Eye samples run in groups, their rays traced together. A run is
// ray_group consecutive samples along a frame row, counted from the row's
// start whatever the tile, region or thread, so that the rays Embree traces
// together depend on the pixels' places in the frame. A tile runs the part
// of each run that lies inside it, and only that: the plug-in is called once
// for each of its samples, as when they are traced one by one.
class SampleByGroup {
  public:
    explicit SampleByGroup(const PanelRender& job)
        : job_(job), strata_(static_cast<std::uint32_t>(job.samples_per_pixel)),
          group_(static_cast<std::size_t>(job.ray_group)), size_(group_.size()),
          runs_at_once_(std::max<std::size_t>(1, most_samples_at_once / size_)),
          colours_(runs_at_once_ * size_) {
        tasks_.reserve(colours_.size());
        pixel_of_.reserve(colours_.size());
    }

    void render_tile(Region tile, const RenderTarget& target, RayTally& tally) {
        sums_.assign(tile.pixel_count(), PixelSum{});
        const auto spp = static_cast<std::size_t>(job_.samples_per_pixel);
        for (int y = tile.y0; y < tile.y1; ++y) {
            const std::size_t first_run = static_cast<std::size_t>(tile.x0) * spp / size_;
            const std::size_t end_run =
                (static_cast<std::size_t>(tile.x1) * spp + size_ - 1) / size_;
            for (std::size_t run = first_run; run < end_run; ++run) {
                add_run(tile, y, run, tally);
                if (tasks_.size() == runs_at_once_ * size_) {
                    run_tasks();
                }
            }
        }
        run_tasks();
        const PixelSum* sum = sums_.data();
        for (int y = tile.y0; y < tile.y1; ++y) {
            for (int x = tile.x0; x < tile.x1; ++x, ++sum) {
                target.image->at(x + target.offset_x, y + target.offset_y) =
                    sum->average(job_.samples_per_pixel);
            }
        }
    }

  private:
    // Samples in hand at once, whatever the sample count.
    static constexpr std::size_t most_samples_at_once = 4096;

    // Run `run` of row y; its samples outside the tile are left empty.
    void add_run(Region tile, int y, std::size_t run, RayTally& tally) {
        const auto spp = static_cast<std::size_t>(job_.samples_per_pixel);
        const std::size_t first_sample = run * size_;
        int x = static_cast<int>(first_sample / spp);
        int index = static_cast<int>(first_sample % spp);
        const std::size_t row_start =
            static_cast<std::size_t>(y - tile.y0) * static_cast<std::size_t>(tile.width());
        for (std::size_t i = 0; i < size_; ++i) {
            EyeSampleTask& task = tasks_.emplace_back();
            long pixel = -1;
            if (x >= tile.x0 && x < tile.x1) {
                start_eye_sample(job_, strata_, x, y, index, task.start);
                task.colour = &colours_[tasks_.size() - 1];
                task.tally = &tally;
                pixel = static_cast<long>(row_start + static_cast<std::size_t>(x - tile.x0));
            }
            pixel_of_.push_back(pixel);
            if (++index == job_.samples_per_pixel) {
                index = 0;
                ++x;
            }
        }
    }

    // Runs the tasks in hand and adds their colours to their pixels, in
    // sample order.
    void run_tasks() {
        group_.run(job_, tasks_.data(), tasks_.size() / size_);
        for (std::size_t i = 0; i < tasks_.size(); ++i) {
            if (pixel_of_[i] >= 0) {
                sums_[static_cast<std::size_t>(pixel_of_[i])].add(colours_[i]);
            }
        }
        tasks_.clear();
        pixel_of_.clear();
    }

    const PanelRender& job_;
    Strata strata_;
    EyeGroup group_;
    std::size_t size_;
    std::size_t runs_at_once_;
    std::vector<EyeSampleTask> tasks_;
    std::vector<long> pixel_of_; // each task's index in sums_, -1 for none
    std::vector<mi_color> colours_;
    std::vector<PixelSum> sums_; // the tile's pixels, row by row
};

// Each render thread's sampler, made the first time the thread renders a
// chunk of tiles and kept for its later chunks, so that a sampler's fibers
// and buffers are made once per thread, not once per chunk.
template <typename Sampler>
using ThreadSamplers = tbb::enumerable_thread_specific<std::unique_ptr<Sampler>>;

// Each render thread's count of rays, added up once the render is done.
// Every thread counts in its own (cache-line padded) tally: counting in
// shared memory would bounce a cache line between cores on every ray.
using ThreadTallies = tbb::combinable<RayTally>;

// What the render threads share: the finished pixels for the progress
// report, redrawn a few times a second by whichever thread gets to it and
// once at the end.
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

  private:
    Progress& progress_;
    std::atomic<std::size_t> done_pixels_{0};
    std::mutex report_mutex_;
    std::chrono::steady_clock::time_point next_report_{};
};

bool stop_requested(const PanelRender& job) {
    return job.stop != nullptr && job.stop->load(std::memory_order_relaxed);
}

// Renders tiles[begin, end) with the thread's sampler until a stop is asked
// for; returns false when stopped. A sampler whose render fails is dropped,
// since it may have stopped in the middle of a group.
template <typename Sampler>
bool render_tiles(const PanelRender& job, const Tiles& tiles, int begin, int end,
                  const RenderTarget& target, ThreadSamplers<Sampler>& samplers,
                  ThreadTallies& tallies, Shared& shared, const std::atomic<bool>& stopped) {
    std::unique_ptr<Sampler>& sampler = samplers.local();
    if (!sampler) {
        sampler = std::make_unique<Sampler>(job);
    }
    RayTally& counted = tallies.local();
    try {
        for (int index = begin; index < end && !stopped; ++index) {
            if (stop_requested(job)) {
                return false;
            }
            const Region tile = tiles.tile(index);
            sampler->render_tile(tile, target, counted);
            shared.finished(tile.pixel_count());
        }
    } catch (...) {
        sampler.reset();
        throw;
    }
    return true;
}

} // namespace

RenderStats render(const PanelRender& job, const RenderTarget& target, Progress& progress) {
    const Tiles tiles(job.frame_part);
    Shared shared(progress);
    std::atomic<bool> stopped{false};
    ThreadSamplers<SampleByGroup> group_samplers;
    ThreadSamplers<SampleByPixel> pixel_samplers;
    ThreadTallies tallies;
    share_out(tiles.count, std::max(1, job.threads), [&](int begin, int end) {
        const bool finished = job.ray_group > 1
                                  ? render_tiles(job, tiles, begin, end, target, group_samplers,
                                                 tallies, shared, stopped)
                                  : render_tiles(job, tiles, begin, end, target, pixel_samplers,
                                                 tallies, shared, stopped);
        if (!finished) {
            stopped = true;
        }
    });
    shared.report_final();
    progress.finish();

    RenderStats stats;
    stats.tally = tallies.combine([](RayTally sum, const RayTally& counted) {
        sum += counted;
        return sum;
    });
    stats.seconds = progress.elapsed_seconds();
    stats.complete = !stopped;
    return stats;
}

} // namespace krender
