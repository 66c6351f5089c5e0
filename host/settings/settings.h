// Every value a run of kelmora-render can be given, typed, each as the user
// gave it (or its default). The parameter table (settings/parameters.h)
// describes each one once: its flag, its page key, its checks and its text.
#ifndef KELMORA_RENDER_SETTINGS_SETTINGS_H
#define KELMORA_RENDER_SETTINGS_SETTINGS_H

#include "host_api.h"
#include "settings/camera_settings.h"
#include "shot/keyed_value.h"

#include <bitset>
#include <map>
#include <string>
#include <vector>

namespace krender {

// A contact sheet over amount: `count` panels from `from` to `to`.
struct AmountSweep {
    float from = 0.0f, to = 0.0f;
    int count = 0; // 0: no sweep
};

// Eye samples in flight per render thread unless --ray-group says otherwise.
constexpr int default_ray_group = 16;

// Where `kelmora-render --serve` listens unless --port and --bind say otherwise.
constexpr int default_preview_port = 8490;
extern const char* const default_preview_address;

// The parameters, in the order of the table (and of the help).
enum class ParamId {
    plugin,
    shader,
    no_lens,
    amount,
    scale_x,
    scale_y,
    scale_z,
    clip,
    fit,
    eye,
    look_at,
    up,
    focal,
    aperture,
    width,
    height,
    spp,
    threads,
    ray_group,
    scene,
    scene_memory,
    scene_time,
    out,
    depth,
    exr_float,
    jpeg_quality,
    quiet,
    region,
    merge,
    compare,
    sweep_amount,
    serve,
    port,
    bind,
    camera,
    list_cameras,
    texture_path,
    frames,
    fps,
    skip_existing,
    progress,
    stmap,
    stmap_inverse,
    warp,
    focal_35mm,
    overscan,
    plate_density,
    unwarp,
    ffmpeg_maps,
    count // not a parameter: how many there are
};

constexpr std::size_t parameter_count = static_cast<std::size_t>(ParamId::count);

struct Settings {
    std::string plugin;
    std::string shader = "kelmora";
    bool no_lens = false;
    kelmora_params lens{0.75f, 1.0f, 1.0f, 1.0f, 1};
    CameraSettings camera;
    int width = 640;
    int height = 480;
    int samples_per_pixel = 16;
    int threads = 1;
    int ray_group = default_ray_group; // eye samples traced together
    std::string scene;                 // empty: the built-in scene
    // Limits on the child process that reads the scene file.
    float scene_memory_gib = 4.0f;
    float scene_seconds = 60.0f;
    std::string out = "fisheye.png";
    std::string depth; // a channel depth's name; empty: the format's own
    bool exr_float = false;
    int jpeg_quality = 0; // 0: OpenImageIO's default
    bool quiet = false;
    std::string region; // X0,Y0,X1,Y1; read once the frame's size is known
    bool merge = false;
    bool compare = false;
    AmountSweep sweep;
    bool serve = false; // the live preview instead of an image file
    int port = default_preview_port;
    std::string bind = default_preview_address;
    std::vector<std::string> pieces; // the region images --merge assembles
    std::string camera_name;         // a camera of the scene file; empty: its first
    bool list_cameras = false;
    std::string texture_path; // folders, ':' between them
    std::string frames;       // A-B:STEP; empty: one image
    float fps = 0.0f;         // 0: the scene file's own
    bool skip_existing = false;
    std::string progress = "bar";
    std::string stmap;               // the forward map's file; empty: none
    std::string stmap_inverse;       // the inverse map's file; empty: none
    std::string warp;                // the image to take as the plate; empty: none
    float focal_35mm = 0.0f;         // the plate's 35mm-equivalent focal; 0: found otherwise
    std::string overscan = "1";      // the plate's field in frames, or "auto"
    std::string plate_density = "1"; // plate pixels per frame pixel, or "auto"
    std::string unwarp;              // the lens image to take back to the plate; empty: none
    std::string ffmpeg_maps;         // PREFIX of ffmpeg's remap maps; empty: none
    // The keys of the parameters given as keys over frames (VALUE@FRAME,...);
    // their fields hold the value at the first key.
    std::map<ParamId, KeyedValue> keys;

    // Which parameters were given rather than left at their defaults.
    std::bitset<parameter_count> given;
    bool was_given(ParamId id) const { return given.test(static_cast<std::size_t>(id)); }
};

} // namespace krender

#endif
