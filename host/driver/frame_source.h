// What makes a frame's pixels, for the frame driver: a render of the scene,
// a lens map, or a plate warped through the lens. Each source is given fully
// resolved jobs and gives back the image, what it learnt making it and the
// lines that tell it; the driver writes the image and prints the lines.
#ifndef KELMORA_RENDER_DRIVER_FRAME_SOURCE_H
#define KELMORA_RENDER_DRIVER_FRAME_SOURCE_H

#include "image/image.h"
#include "job/frame_job.h"
#include "lens_map/forward_map.h"
#include "lens_map/inverse_map.h"
#include "render/progress.h"
#include "render/renderer.h"

#include <string>
#include <variant>
#include <vector>

namespace krender {

// What a warp learns on the way.
struct WarpFacts {
    int image_width = 0, image_height = 0; // of the plate read
    MapFigures figures;                    // of the forward map it used
    bool map_reused = false;               // the map of the frame before
};

// What an inverse map's summary tells.
struct InverseFacts {
    MapFigures figures;
    RoundTrip round_trip;
};

using FrameFacts = std::variant<RenderStats, MapFigures, InverseFacts, WarpFacts>;

// A file made whole in memory, in a format of its own (ffmpeg's maps).
struct EncodedFile {
    std::string bytes;
    int width = 0, height = 0;
};

struct MadeFrame {
    // A render's canvas, float pixels, or a file already encoded.
    std::variant<Image, FloatPixels, EncodedFile> image;
    FrameFacts facts;
    std::string summary; // the line for standard output once it is written
    std::string warning; // a line for standard error; empty for none
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // Gets ready for the job before its progress starts (a render builds
    // its scene for the frame's time there).
    virtual void prepare(const FrameJob& job) { static_cast<void>(job); }
    // The jobs it is about to be given, in order, so that it may read ahead.
    virtual void queue(const std::vector<FrameJob>& jobs) { static_cast<void>(jobs); }
    // The job's image; `progress` counts a render's pixels. Throws
    // std::runtime_error (or UsageError) naming what went wrong.
    virtual MadeFrame make(const FrameJob& job, Progress& progress) = 0;
};

} // namespace krender

#endif
