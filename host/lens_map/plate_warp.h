// Applying the lens to an existing image taken as the plate: the image is
// warped through the forward map of its camera, as Nuke's STMap node or
// `oiiotool --st_warp` would, and written as the lens image.
#ifndef KELMORA_RENDER_LENS_MAP_PLATE_WARP_H
#define KELMORA_RENDER_LENS_MAP_PLATE_WARP_H

#include "camera/camera.h"
#include "image/image_module.h"
#include "lens_map/forward_map.h"
#include "lens_map/plate_geometry.h"

#include <cstddef>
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

// The maps a run of warps last worked out, kept for the next image of the
// same size and optics through the same lens and plate: a sequence of
// frames works its map out once.
class WarpMaps {
  public:
    const StMap& map_for(const LensCall& lens, const CameraSettings& camera, int width, int height,
                         int threads, PlateField field = {});
    // The inverse map of that frame over `plate`, polished, its edge covered.
    const StMap& inverse_for(const LensCall& lens, const CameraSettings& camera, int width,
                             int height, int threads, const PlateGeometry& plate);
    int computed() const { return computed_; }

  private:
    struct Key {
        kelmora_params lens;
        CameraSettings camera;
        int width, height;
        int plate_width, plate_height;
        PlateField field;
    };
    static bool same(const Key& a, const Key& b);

    std::optional<Key> key_, inverse_key_;
    StMap map_, inverse_;
    int computed_ = 0;
};

// The plate's header, checked before any pixel is read: a readable,
// non-empty file of a flat image with pixels. Throws std::runtime_error
// naming the file.
ImageFileInfo read_plate_header(const std::string& path);

// The plate's size: its display window's.
int plate_width(const ImageFileInfo& header);
int plate_height(const ImageFileInfo& header);

// What the plate's field of view is found from, first to last: focal_35mm
// when given; the camera's aperture and focal when they were given; the
// image's Exif:FocalLengthIn35mmFilm; the kelmora:focal and kelmora:aperture
// a kelmora-render image records; the camera's (default) aperture and focal.
struct OpticsAsked {
    CameraSettings camera;     // the view and fit of the lens, and the default optics
    bool optics_given = false; // --focal or --aperture
    float focal_35mm = 0.0f;   // > 0: the plate's 35mm-equivalent focal
};

// The lens camera with the plate's optics, and where they came from in words.
CameraSettings plate_optics(const OpticsAsked& asked, const ImageFileInfo& header,
                            std::string& source);

// A warp, fully decided: the plate (its header read), the lens, the lens
// camera with the frame's optics, the lens image's size, and the plate's
// geometry. An unwarp reads the lens image instead and makes the plate.
struct PlateWarp {
    std::string image;
    const ImageFileInfo* header = nullptr;
    LensCall lens;
    CameraSettings camera;
    int width = 0, height = 0;
    PlateGeometry plate; // the plate's field and, for an unwarp, its size
    bool unwarp = false;
    ImageFormat output_format = ImageFormat::exr; // the values are made for it
    std::size_t memory_limit = default_warp_memory;
    int threads = 0;          // 0: one per core
    WarpMaps* maps = nullptr; // kept between warps; null: a map for this warp alone
};

struct WarpedPlate {
    // The image's channels, plus an alpha channel when it has none; alpha
    // (and, associated, the colour) is 0 where the lens shows no plate. Linear
    // or sRGB-encoded as the output's format holds them.
    FloatPixels lens;
    int image_width = 0, image_height = 0; // of the plate read
    MapFigures figures;                    // of the forward map the warp used
    bool map_reused = false;               // the map of the warp before, through WarpMaps
};

// Reads the plate's pixels and warps them through the lens (or, for an
// unwarp, reads the lens image and takes it back to the plate through the
// inverse map: pixels no lens pixel saw get alpha 0). Throws
// UsageError without a shader, std::runtime_error with one line for an image
// whose pixels cannot be read or that needs more memory than memory_limit.
WarpedPlate warp_plate(const PlateWarp& warp);

// The two steps of warp_plate(): the image read whole, once the memory the
// warp takes is checked, and the warp of what was read.
FloatPixels read_warp_input(const PlateWarp& warp);
WarpedPlate warp_read_input(const PlateWarp& warp, const FloatPixels& plate);

// Whether the warp stays within its memory limit holding one plate more: the
// next frame's, read while this one is warped.
bool room_to_read_ahead(const PlateWarp& warp);

// The lens image's size for a width x height request (0 for both: the
// image's; 0 for one: the other's with the image's aspect ratio) of an image
// of image_width x image_height. Throws UsageError for a size out of bounds
// or one that does not keep the image's aspect ratio within a pixel.
PlateSize lens_image_size(int width, int height, int image_width, int image_height,
                          const std::string& image);

// A plate read whole for showing: associated RGBA floats over its display
// window (a one- or two-channel image's first channel as grey), and the lens
// camera of its optics, found as plate_optics() finds them.
struct RgbaPlate {
    int width = 0, height = 0;
    std::vector<float> rgba;
    CameraSettings camera;
    std::string optics_source;
    bool linear = true; // its values are linear light, not sRGB-encoded
};

// Throws as read_plate_header() and warp_plate() do for an image they cannot read.
RgbaPlate read_rgba_plate(const std::string& image, const OpticsAsked& asked);

} // namespace krender

#endif
