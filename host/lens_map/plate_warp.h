// Applying the lens to an existing image taken as the plate: the image is
// warped through the forward map of its camera, as Nuke's STMap node or
// `oiiotool --st_warp` would, and written as the lens image.
#ifndef KELMORA_RENDER_LENS_MAP_PLATE_WARP_H
#define KELMORA_RENDER_LENS_MAP_PLATE_WARP_H

#include "camera/camera.h"
#include "image/settings.h"
#include "lens_map/forward_map.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace krender {

// The diagonal of the 36 x 24 mm frame, in mm.
constexpr double diagonal_35mm = 43.26661530556787;

// The optics of a width x height image shot with a lens of this
// 35mm-equivalent focal length: the focal in mm, and the image plane's width
// in mm at that distance. The equivalence holds the diagonal, as camera
// makers work it out for Exif:FocalLengthIn35mmFilm: the image's diagonal
// sees what a 36 x 24 frame's diagonal sees. The rest of `camera` is kept.
// Expects a positive focal and size.
CameraSettings optics_for_35mm(CameraSettings camera, double focal_35mm, int width, int height);

// The working memory a warp may take, in bytes, by default: 4 GiB.
constexpr std::size_t default_warp_memory = std::size_t(4) << 30;

// The forward map a run of warps last worked out, kept for the next plate of
// the same size and optics through the same lens: a sequence of frames works
// its map out once.
class WarpMaps {
  public:
    const StMap& map_for(const LensCall& lens, const CameraSettings& camera, int width, int height,
                         int threads);
    int computed() const { return computed_; }

  private:
    struct Key {
        kelmora_params lens;
        CameraSettings camera;
        int width, height;
    };
    static bool same(const Key& a, const Key& b);

    std::optional<Key> key_;
    StMap map_;
    int computed_ = 0;
};

struct WarpSummary;

// Where the plate's field of view comes from, first to last: focal_35mm
// when given; the camera's aperture and focal when the request says they
// were given; the image's Exif:FocalLengthIn35mmFilm; the kelmora:focal and
// kelmora:aperture a kelmora-render image records; the camera's (default)
// aperture and focal.
struct WarpRequest {
    LensCall lens;
    CameraSettings camera; // the view and fit of the lens, and the default optics
    bool camera_optics_given = false;
    double focal_35mm = 0.0; // > 0: the plate's 35mm-equivalent focal
    std::string image;       // any file OpenImageIO reads
    // Of the lens image; 0 for both: the image's; 0 for one: the other's
    // with the image's aspect ratio.
    int width = 0, height = 0;
    std::string out;
    // What the output records, once the plate's optics are known.
    std::function<ImageSettings(const WarpSummary&)> record;
    std::size_t memory_limit = default_warp_memory;
    int threads = 0;          // 0: one per core
    WarpMaps* maps = nullptr; // kept between warps; null: a map for this warp alone
};

struct WarpSummary {
    int width = 0, height = 0;             // of the lens image written
    int image_width = 0, image_height = 0; // of the plate read
    std::string optics_source;             // one of the sources above, in words
    float focal = 0.0f, aperture = 0.0f;   // the plate's optics as used
    MapFigures figures;                    // of the forward map the warp used
    bool map_reused = false;               // the map of the warp before, through WarpMaps
};

// Reads the image, warps it and writes the lens image to request.out, all
// or nothing: the image's channels, and its pixel type where the output's
// format holds it (else the nearest it holds), plus an alpha channel when it
// has none; alpha (and, associated, the colour) is 0 where the lens shows no
// plate. Throws UsageError for a request that cannot be carried out (camera,
// size, no shader) and std::runtime_error with one line for an image that is
// missing, unreadable, corrupt, empty, deep or needs more memory than
// memory_limit, or an output that cannot be written; no file is left then.
WarpSummary warp_plate(const WarpRequest& request);

// The lens image's size for a width x height request (0 for both: the
// image's; 0 for one: the other's with the image's aspect ratio) of an image
// of image_width x image_height. Throws UsageError for a size out of bounds
// or one that does not keep the image's aspect ratio within a pixel.
PlateSize lens_image_size(int width, int height, int image_width, int image_height,
                          const std::string& image);

// A plate read whole for showing: associated RGBA floats over its display
// window (a one- or two-channel image's first channel as grey), and the lens
// camera of its optics, found as warp_plate() finds them.
struct RgbaPlate {
    int width = 0, height = 0;
    std::vector<float> rgba;
    CameraSettings camera;
    std::string optics_source;
    bool linear = true; // its values are linear light, not sRGB-encoded
};

// Throws as warp_plate() does for an image it cannot read.
RgbaPlate read_rgba_plate(const WarpRequest& request);

} // namespace krender

#endif
