/*
 * Keeps, under one mutex, only the newest frame of each view and one kept full-quality image.
 * publish numbers frames upward and wakes the condition variable that wait_for_newer sleeps on. A
 * viewer wakes when a frame newer than the last id it saw arrives, when the timeout passes, or
 * when close is called.
 */
#include "preview/frame_board.h"

namespace krender::preview {

std::uint64_t FrameBoard::publish(Frame frame) {
    std::uint64_t id = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The first frame gets id 1, so a viewer that has seen nothing passes 0 and gets whatever
        // is held.
        id = frame.id = ++last_id_;
        auto shared = std::make_shared<const Frame>(std::move(frame));
        (shared->pass.view == View::lens ? lens_ : pinhole_) = std::move(shared);
    }
    // Notified after the lock is released, so woken viewers do not block straight away on the
    // mutex.
    changed_.notify_all();
    return id;
}

void FrameBoard::keep_full_quality(const PageSettings& settings,
                                   std::shared_ptr<const Image> image) {
    const std::lock_guard<std::mutex> lock(mutex_);
    kept_ = KeptImage{settings, std::move(image)};
}

SharedFrame FrameBoard::newest(View view) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return view == View::lens ? lens_ : pinhole_;
}

KeptImage FrameBoard::full_quality() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return kept_;
}

std::vector<SharedFrame> FrameBoard::newer_than(std::uint64_t seen) const {
    std::vector<SharedFrame> frames;
    // Reads lens_ and pinhole_ without locking, so the caller must hold mutex_, as wait_for_newer
    // does. Example: with seen 5, a lens frame of id 7 and a pinhole frame of id 4, only the lens
    // frame is returned.
    for (const SharedFrame& frame : {lens_, pinhole_}) {
        if (frame && frame->id > seen) {
            frames.push_back(frame);
        }
    }
    return frames;
}

std::vector<SharedFrame> FrameBoard::wait_for_newer(std::uint64_t seen,
                                                    std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_ || last_id_ > seen; });
    // Once the board is closed this returns nothing, even when newer frames are held.
    return closed_ ? std::vector<SharedFrame>{} : newer_than(seen);
}

void FrameBoard::close() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool FrameBoard::closed() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

} // namespace krender::preview
