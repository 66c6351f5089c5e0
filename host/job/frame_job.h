// One frame of a run, fully resolved: what makes its pixels (a render, a
// lens map or a warped plate) with every value decided, the file it goes
// to with every format option, and the settings the file records. It is
// made once per frame, from the settings at that frame and what the loaded
// inputs reveal (the scene's cameras, the plug-in's version, the plate's
// size and optics); nothing after it looks at the settings again.
#ifndef KELMORA_RENDER_JOB_FRAME_JOB_H
#define KELMORA_RENDER_JOB_FRAME_JOB_H

#include "camera/framing.h"
#include "image/image_module.h"
#include "image/output_file.h"
#include "image/settings.h"
#include "lens_map/map_file.h"
#include "lens_map/plate_geometry.h"
#include "render/render_image.h"
#include "scene/scene.h"
#include "settings/settings.h"

#include <cstdint>
#include <string>
#include <variant>

namespace krender {

// Which of ffmpeg's two remap maps a map job writes, if one.
enum class FfmpegAxis { none, x, y };

// A lens map of the frame, worked out from the plug-in's answers.
struct MapFrame {
    MapDirection direction = MapDirection::forward;
    FfmpegAxis ffmpeg = FfmpegAxis::none; // x or y: the forward map as ffmpeg's
    kelmora_params lens{};
    CameraSettings camera;
    int width = 0, height = 0;
    PlateGeometry plate; // the plate the map addresses
    int threads = 0;     // 0: one per core
};

// An image taken as the plate and warped through the lens, or (unwarp) an
// image made through the lens taken back to the plate.
struct WarpFrame {
    std::string image;
    bool unwarp = false;
    ImageFileInfo plate; // the image's header, read before the job was made
    kelmora_params lens{};
    CameraSettings camera;     // the lens camera, with the frame's optics
    std::string optics_source; // where those optics came from, in words
    int width = 0, height = 0; // of the lens image (the frame)
    PlateGeometry geometry;    // of the plate
    int threads = 0;
};

using FramePixels = std::variant<FrameRender, MapFrame, WarpFrame>;

struct FrameJob {
    int frame = 1;         // its number; 1 for one image
    bool in_range = false; // one of a range of frames
    FramePixels pixels;
    double scene_seconds = 0.0; // of a render: the scene's time
    OutputTarget target;        // the file, its format, depth and quality
    ImageSettings header;       // what the file records
    bool quiet = false;         // no progress bar
};

// What the loaded inputs reveal, which the jobs are resolved with.
struct FrameInputs {
    const Scene* scene = nullptr;         // a render's, with its cameras
    std::string scene_sha256;             // when the scene is a file
    int32_t plugin_version = 0;           // when the lens is used
    const ImageFileInfo* plate = nullptr; // a warp's image header
    kelmora_shader_fn shader = nullptr;   // the lens, for plates sized by it
};

// The render of the settings at `frame` (their keys already applied) into
// their --out: the scene file's own camera at the frame's time where it has
// one, framed to the scene where the view asks; the panels, the canvas, the
// region, the output and the header. Throws UsageError for settings that
// cannot be rendered, std::runtime_error for a view the scene cannot frame.
FrameJob render_job(const Settings& settings, int frame, bool in_range, const FrameInputs& inputs);

// How the settings place the camera: as given, or framing the scene file
// (keeping the eye or the look-at point where given). Throws UsageError for
// optics, or a view not to be framed, that make no camera.
GivenView view_of(const Settings& settings);

// The checks render_job() makes that need no scene: refuses before anything
// is loaded what no scene could make renderable.
void check_render_settings(const Settings& settings);

// The plate the settings' --overscan and --plate-density make of their
// frame, auto factors asked of the inputs' shader.
PlateGeometry plate_of(const Settings& settings, const FrameInputs& inputs);

// The settings' camera, with the optics --focal-35mm gives the frame.
CameraSettings frame_camera(const Settings& settings);

// The map of the settings' lens and camera in `direction`, to `path`
// (ffmpeg's map along `ffmpeg` when not none).
FrameJob map_job(const Settings& settings, MapDirection direction, const std::string& path,
                 const FrameInputs& inputs, FfmpegAxis ffmpeg = FfmpegAxis::none);

// The files --ffmpeg-maps writes: PREFIX_x.pgm and PREFIX_y.pgm.
std::string ffmpeg_map_path(const std::string& prefix, FfmpegAxis axis);

// The warp of the settings' --warp image (the plate whose header the inputs
// hold), or the unwarp of their --unwarp image, at `frame`, into --out. Throws UsageError for a
// size that cannot be made, std::runtime_error naming the image for optics that make no camera.
FrameJob warp_job(const Settings& settings, int frame, bool in_range, const FrameInputs& inputs);

// The image a warp or unwarp of the settings reads at `frame`.
std::string warp_image_of(const Settings& settings, int frame, bool in_range);

// The output the settings ask for at `path`: its format from the extension,
// depth, --exr-float and --jpeg-quality checked against it.
OutputTarget output_of(const Settings& settings, const std::string& path);

} // namespace krender

#endif
