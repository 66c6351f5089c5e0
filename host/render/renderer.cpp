#include "render/renderer.h"

#include "plugin/host_state.h"
#include "render/eye_group.h"
#include "render/eye_sample.h"
#include "render/tile_pool.h"

#include <algorithm>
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
    explicit SampleByPixel(const RenderJob& job)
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

    const RenderJob& job_;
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
    SampleByGroup(const RenderJob& job, EyeGroupPool& pool)
        : job_(job), strata_(static_cast<std::uint32_t>(job.samples_per_pixel)), pool_(pool),
          group_(pool.take()), size_(group_->size()) {}
    ~SampleByGroup() { pool_.give_back(std::move(group_)); }
    SampleByGroup(const SampleByGroup&) = delete;
    SampleByGroup& operator=(const SampleByGroup&) = delete;

    void render_tile(Region tile, const RenderTarget& target, RayTally& tally) {
        const auto spp = static_cast<std::size_t>(job_.samples_per_pixel);
        const std::size_t row_samples = static_cast<std::size_t>(tile.width()) * spp;
        colours_.resize(row_samples * static_cast<std::size_t>(tile.height()));
        tasks_.clear();
        for (int y = tile.y0; y < tile.y1; ++y) {
            add_row_tasks(tile, y, tally);
        }
        group_->run(job_, tasks_.data(), tasks_.size() / size_);
        const mi_color* sample = colours_.data();
        for (int y = tile.y0; y < tile.y1; ++y) {
            for (int x = tile.x0; x < tile.x1; ++x, sample += spp) {
                target.image->at(x + target.offset_x, y + target.offset_y) = pixel_colour(sample);
            }
        }
    }

  private:
    // The runs of row y that reach into the tile; samples outside it are
    // left empty.
    void add_row_tasks(Region tile, int y, RayTally& tally) {
        const auto spp = static_cast<std::size_t>(job_.samples_per_pixel);
        const std::size_t first_sample = static_cast<std::size_t>(tile.x0) * spp;
        const std::size_t end_sample = static_cast<std::size_t>(tile.x1) * spp;
        const std::size_t first_run = first_sample / size_;
        const std::size_t end_run = (end_sample + size_ - 1) / size_;
        mi_color* const row_colours =
            colours_.data() + static_cast<std::size_t>(y - tile.y0) * (end_sample - first_sample);
        std::size_t sample = first_run * size_;
        int x = static_cast<int>(sample / spp);
        int index = static_cast<int>(sample % spp);
        for (; sample < end_run * size_; ++sample) {
            EyeSampleTask& task = tasks_.emplace_back();
            if (sample >= first_sample && sample < end_sample) {
                start_eye_sample(job_, strata_, x, y, index, task.start);
                task.colour = row_colours + (sample - first_sample);
                task.tally = &tally;
            }
            if (++index == job_.samples_per_pixel) {
                index = 0;
                ++x;
            }
        }
    }

    // The average of a pixel's samples, added up in sample order.
    mi_color pixel_colour(const mi_color* samples) const {
        PixelSum sum;
        for (int index = 0; index < job_.samples_per_pixel; ++index) {
            sum.add(samples[index]);
        }
        return sum.average(job_.samples_per_pixel);
    }

    const RenderJob& job_;
    Strata strata_;
    EyeGroupPool& pool_;
    std::unique_ptr<EyeGroup> group_;
    std::size_t size_;
    std::vector<EyeSampleTask> tasks_;
    std::vector<mi_color> colours_;
};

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

// Renders tiles[begin, end) with `sampler` until a stop is asked for;
// returns false when stopped.
template <typename Sampler>
bool render_tiles(const RenderJob& job, const Tiles& tiles, int begin, int end,
                  const RenderTarget& target, Sampler& sampler, Shared& shared,
                  const std::atomic<bool>& stopped) {
    RayTally counted;
    bool finished = true;
    for (int index = begin; index < end && !stopped; ++index) {
        if (stop_requested(job)) {
            finished = false;
            break;
        }
        const Region tile = tiles.tile(index);
        sampler.render_tile(tile, target, counted);
        shared.finished(tile.pixel_count());
    }
    shared.add(counted);
    return finished;
}

} // namespace

RenderStats render(const RenderJob& job, const RenderTarget& target, Progress& progress) {
    const Tiles tiles(job.frame_part);
    Shared shared(progress);
    std::atomic<bool> stopped{false};
    // Rays are counted on each thread's own stack, and added up once per
    // chunk: counting in shared memory would bounce a cache line between
    // cores on every ray.
    EyeGroupPool groups(static_cast<std::size_t>(std::max(1, job.ray_group)));
    share_out(tiles.count, std::max(1, job.threads), [&](int begin, int end) {
        bool finished = false;
        if (job.ray_group > 1) {
            SampleByGroup sampler(job, groups);
            finished = render_tiles(job, tiles, begin, end, target, sampler, shared, stopped);
        } else {
            SampleByPixel sampler(job);
            finished = render_tiles(job, tiles, begin, end, target, sampler, shared, stopped);
        }
        if (!finished) {
            stopped = true;
        }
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
