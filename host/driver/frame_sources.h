// The sources of the frame driver: the scene rendered through the lens (or
// the pinhole), the lens's maps, and images warped through it.
#ifndef KELMORA_RENDER_DRIVER_FRAME_SOURCES_H
#define KELMORA_RENDER_DRIVER_FRAME_SOURCES_H

#include "driver/frame_source.h"
#include "lens_map/plate_warp.h"
#include "render/shading.h"
#include "render/tracer.h"
#include "scene/scene.h"

#include <optional>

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
// and plate.
class WarpSource final : public FrameSource {
  public:
    explicit WarpSource(kelmora_shader_fn shader) : shader_(shader) {}

    MadeFrame make(const FrameJob& job, Progress& progress) override;

  private:
    kelmora_shader_fn shader_;
    WarpMaps maps_;
};

} // namespace krender

#endif
