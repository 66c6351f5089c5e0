// The sources of the frame driver: the scene rendered through the lens (or
// the pinhole), the lens's maps, and images warped through it.
#ifndef KELMORA_RENDER_DRIVER_FRAME_SOURCES_H
#define KELMORA_RENDER_DRIVER_FRAME_SOURCES_H

#include "driver/frame_source.h"
#include "lens_map/plate_warp.h"
#include "render/shading.h"
#include "render/tracer.h"
#include "scene/scene.h"

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace krender {

// Renders the loaded scene; its meshes are moved to each frame's time, and
// the Embree scene built again only when they move.
class SceneSource final : public FrameSource {
  public:
    // `scene` must outlive the source; `shader` is null when no frame goes
    // through the lens.
    SceneSource(Scene& scene, kelmora_shader_fn shader) : scene_(scene), shader_(shader) {}

    void prepare(const FrameJob& job) override;
    MadeFrame make(const FrameJob& job, Progress& progress) override;

  private:
    Scene& scene_;
    kelmora_shader_fn shader_;
    std::optional<Tracer> tracer_;
    std::optional<SceneShading> shading_;
};

// Works the lens's maps out from the plug-in's answers; the forward map is
// worked out once for the STMap and ffmpeg's maps of the same run.
class MapSource final : public FrameSource {
  public:
    explicit MapSource(kelmora_shader_fn shader) : shader_(shader) {}

    MadeFrame make(const FrameJob& job, Progress& progress) override;

  private:
    kelmora_shader_fn shader_;
    WarpMaps maps_;
};

// Warps each job's plate through the lens (or takes a lens image back to
// its plate), keeping the map between frames of the same lens, size, optics
// and plate. While a frame is warped and written, the next queued job's
// image is read (when the warp's memory limit holds one more plate): its
// reader is a process of its own, which then runs beside the warp instead of
// before the next one.
class WarpSource final : public FrameSource {
  public:
    explicit WarpSource(kelmora_shader_fn shader) : shader_(shader) {}
    // Waits for a read still under way (bounded by the reader's time limit).
    ~WarpSource() override;
    WarpSource(const WarpSource&) = delete;
    WarpSource& operator=(const WarpSource&) = delete;

    void queue(const std::vector<FrameJob>& jobs) override;
    MadeFrame make(const FrameJob& job, Progress& progress) override;

  private:
    PlateWarp warp_of(const FrameJob& job);
    FloatPixels take_input(const PlateWarp& warp);
    void read_ahead(std::size_t index);

    kelmora_shader_fn shader_;
    WarpMaps maps_;
    std::vector<FrameJob> queued_;
    std::size_t made_ = 0; // of the queued jobs
    std::string ahead_image_;
    std::future<FloatPixels> ahead_;
};

} // namespace krender

#endif
