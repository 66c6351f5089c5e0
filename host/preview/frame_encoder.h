// Encodes finished frames for the page on a thread of its own, so that the
// render thread turns to newer settings at once instead of waiting for an
// encoding. A frame still waiting when a newer one of its view comes is
// dropped, and so is a lens frame of settings that newer ones replaced: the
// page would replace it at once anyway.
#ifndef KELMORA_PREVIEW_FRAME_ENCODER_H
#define KELMORA_PREVIEW_FRAME_ENCODER_H

#include "image/image.h"
#include "preview/frame_board.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace krender::preview {

class FrameEncoder {
  public:
    // `newest_generation`: of the newest settings requested.
    FrameEncoder(FrameBoard& board, const std::atomic<std::uint64_t>& newest_generation);
    ~FrameEncoder(); // drops what waits, and ends the thread
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // The frame's picture is encoded as PNG and the frame published, later.
    void submit(Frame frame, std::shared_ptr<const Image> image);
    // The same, at once, on the calling thread: for a small frame that
    // must not wait behind a large one.
    void publish_now(Frame frame, const Image& image);

  private:
    struct Job {
        Frame frame;
        std::shared_ptr<const Image> image; // null: no job
    };

    void run();
    bool next_job(Job& job);

    FrameBoard& board_;
    const std::atomic<std::uint64_t>& newest_generation_;
    std::mutex mutex_;
    std::condition_variable waiting_;
    Job jobs_[2]; // one per view
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace krender::preview

#endif
