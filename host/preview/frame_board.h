// Where the preview's renders meet its viewers: the newest frame of each
// view, encoded for the page, and the full-quality image of the newest
// settings, for the save buttons. Holds no more than those, however many
// frames are made or viewers wait.
#ifndef KELMORA_PREVIEW_FRAME_BOARD_H
#define KELMORA_PREVIEW_FRAME_BOARD_H

#include "image/image.h"
#include "preview/page_settings.h"
#include "preview/passes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krender::preview {

struct FrameFigures {
    double milliseconds = 0.0;
    double mrays_per_second = 0.0;
    double blacked_out_share = 0.0; // of eye rays, 0 to 1
};

struct Frame {
    std::uint64_t id = 0;         // set by the board: counts up from 1
    std::uint64_t generation = 0; // of the settings it was rendered for
    Pass pass;
    FrameFigures figures;
    std::string query; // the settings, as page_query() writes them
    std::string png;   // the picture, for the page
};

using SharedFrame = std::shared_ptr<const Frame>;

struct KeptImage {
    PageSettings settings;
    std::shared_ptr<const Image> image; // null until a full-quality frame is made
};

class FrameBoard {
  public:
    // Gives the frame the next id, makes it its view's newest and wakes the
    // waiting viewers; returns the id.
    std::uint64_t publish(Frame frame);
    void keep_full_quality(const PageSettings& settings, std::shared_ptr<const Image> image);

    SharedFrame newest(View view) const;
    KeptImage full_quality() const;

    // The newest frame of each view whose id is above `seen`, at once when
    // there is one, else after waiting at most `timeout` for one; empty when
    // none came or the board closed.
    std::vector<SharedFrame> wait_for_newer(std::uint64_t seen, std::chrono::milliseconds timeout);

    // Wakes every waiting viewer for good.
    void close();
    bool closed() const;

  private:
    std::vector<SharedFrame> newer_than(std::uint64_t seen) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t last_id_ = 0;
    SharedFrame lens_, pinhole_;
    KeptImage kept_;
    bool closed_ = false;
};

} // namespace krender::preview

#endif
