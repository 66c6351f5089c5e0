/*
 * Encodes frames as PNG on one worker thread, which the constructor starts. submit puts a job in
 * its view's slot and replaces any job still waiting there. The worker takes the waiting job of
 * lower generation, skips lens jobs older than the newest requested generation, and publishes the
 * rest to the board. The destructor stops and joins the worker, so jobs still waiting are never
 * encoded.
 */
#include "preview/frame_encoder.h"

#include "image/write_image.h"

#include <cstdio>
#include <exception>

namespace krender::preview {

namespace {

std::string display_png(const Image& image) {
    const Region& r = image.region();
    const OutputTarget target{"preview.png", ImageFormat::png, ChannelDepth::bits8, 0, ""};
    return encode_image(image, target, r.width(), r.height(), {});
}

} // namespace

FrameEncoder::FrameEncoder(FrameBoard& board, const std::atomic<std::uint64_t>& newest_generation)
    : board_(board), newest_generation_(newest_generation), thread_(&FrameEncoder::run, this) {}

FrameEncoder::~FrameEncoder() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    waiting_.notify_all();
    thread_.join();
}

void FrameEncoder::submit(Frame frame, std::shared_ptr<const Image> image) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_[frame.pass.view == View::lens ? 0 : 1] = Job{std::move(frame), std::move(image)};
    }
    waiting_.notify_all();
}

// The oldest waiting job first, so that each view's frames keep their order.
bool FrameEncoder::next_job(Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.wait(lock, [this] { return stopping_ || jobs_[0].image || jobs_[1].image; });
    if (stopping_) {
        return false;
    }
    Job* first = &jobs_[0];
    // Slot 1 is taken when slot 0 is empty, or when both wait and slot 1's generation is lower; a
    // tie goes to the lens slot.
    if (!first->image || (jobs_[1].image && jobs_[1].frame.generation < first->frame.generation)) {
        first = &jobs_[1];
    }
    job = std::move(*first);
    *first = Job{};
    return true;
}

void FrameEncoder::publish_now(Frame frame, const Image& image) {
    frame.png = display_png(image);
    board_.publish(std::move(frame));
}

void FrameEncoder::run() {
    Job job;
    while (next_job(job)) {
        // newest_generation_ is read atomically without mutex_; pinhole frames are never skipped
        // here.
        if (job.frame.pass.view == View::lens && job.frame.generation < newest_generation_) {
            continue;
        }
        try {
            publish_now(std::move(job.frame), *job.image);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "kelmora-render: cannot encode a preview frame: %s\n",
                         error.what());
        }
    }
}

} // namespace krender::preview
