/*
 * Resolves the settings of one frame into a FrameJob of one of three kinds: a render, a lens map,
 * or a warp or unwarp of an image. render_job applies the frame's keys and numbered paths, lets
 * the scene file's camera place the view, and lays out a lone frame or a sheet of panels. It then
 * picks the output and the header, swapping in the plate's size and optics when a pinhole plate is
 * asked for. map_job and warp_job fill a MapFrame or a WarpFrame with a camera, a size and a plate
 * geometry worked out through plate_of. check_render_settings runs the render checks that need no
 * scene, so those problems appear before anything is loaded.
 */
#include "job/frame_job.h"

#include "camera/framing.h"
#include "camera/scene_view.h"
#include "common/errors.h"
#include "common/text.h"
#include "job/recorded_settings.h"
#include "lens_map/ffmpeg_maps.h"
#include "lens_map/plate_warp.h"
#include "settings/parameters.h"
#include "settings/value_text.h"
#include "shot/frame_path.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace krender {

namespace {

// A panel's label: "amount 0.5".
std::string amount_label(float amount) {
    return std::string(parameter(ParamId::amount).name) + " " +
           formatted("%.4g", static_cast<double>(amount));
}

// Spreads count amounts evenly from `from` to `to`, working in double: from 0 to 1 with count 5
// gives 0, 0.25, 0.5, 0.75 and 1. A sweep of a single panel takes the early return, so count - 1
// is never used as a zero divisor.
float swept_amount(const AmountSweep& sweep, int index) {
    // The last panel gets `to` exactly, whatever the rounding on the way.
    if (index == sweep.count - 1) {
        return sweep.to;
    }
    const auto from = static_cast<double>(sweep.from);
    const double along = static_cast<double>(index) / static_cast<double>(sweep.count - 1);
    return static_cast<float>(from + (static_cast<double>(sweep.to) - from) * along);
}

// The panels of a sheet and their labels.
struct Sheet {
    std::vector<Panel> panels;
    std::vector<std::string> labels;
};

// Two panels, lens off and then lens on, both with the same lens settings, so the only difference
// between them is the lens.
Sheet compare_sheet(const Settings& settings) {
    return {{Panel{false, settings.lens}, Panel{true, settings.lens}},
            {"pinhole", settings.shader + ", " + amount_label(settings.lens.amount)}};
}

// count panels, all with the lens on, each a copy of settings.lens in which only the amount
// changes.
Sheet sweep_sheet(const Settings& settings) {
    Sheet sheet;
    for (int i = 0; i < settings.sweep.count; ++i) {
        Panel panel{true, settings.lens};
        panel.lens.amount = swept_amount(settings.sweep, i);
        sheet.panels.push_back(panel);
        sheet.labels.push_back(amount_label(panel.lens.amount));
    }
    return sheet;
}

// Checked after sheet_canvas has laid out the panels, because only the finished canvas knows the
// sheet's size, which grows with the number of panels.
void check_sheet_size(const CanvasLayout& canvas) {
    const Region& sheet = canvas.placement.region;
    if (sheet.width() > largest_image_side || sheet.height() > largest_image_side) {
        throw UsageError("the sheet of " + std::to_string(canvas.panels.size()) +
                         " panels would be " + size_text(sheet.width(), sheet.height()) +
                         " pixels; at most " + std::to_string(largest_image_side) + " a side");
    }
}

// A lone frame (or region), or a sheet of labelled panels.
void lay_out_panels(const Settings& settings, FrameRender& render) {
    // With neither compare nor a sweep, there is one panel, lens on unless no_lens is set, on a
    // canvas of the frame limited to the region. When both compare and a sweep are set, compare
    // wins.
    if (!settings.compare && settings.sweep.count == 0) {
        render.panels = {Panel{!settings.no_lens, settings.lens}};
        render.canvas = frame_canvas(settings.width, settings.height, render.region);
        return;
    }
    Sheet sheet = settings.compare ? compare_sheet(settings) : sweep_sheet(settings);
    render.panels = std::move(sheet.panels);
    render.canvas = sheet_canvas(settings.width, settings.height, sheet.labels);
    check_sheet_size(render.canvas);
}

Region region_of(const Settings& settings) {
    // No region means the whole frame: a 1920x1080 frame gives 0,0,1920,1080.
    if (settings.region.empty()) {
        return Region{0, 0, settings.width, settings.height};
    }
    try {
        return read_region(settings.region, settings.width, settings.height);
    } catch (const UsageError& problem) {
        refuse_usage(flag_of(ParamId::region), problem.what());
    }
}

// Everything of a render but where its camera stands.
FrameRender unplaced_render(const Settings& settings) {
    FrameRender render;
    render.camera = settings.camera;
    render.width = settings.width;
    render.height = settings.height;
    // The region is set before lay_out_panels, because a lone frame's canvas is built from it.
    render.region = region_of(settings);
    render.samples_per_pixel = settings.samples_per_pixel;
    render.threads = settings.threads;
    render.ray_group = settings.ray_group;
    lay_out_panels(settings, render);
    return render;
}

// A region is written only where the file records its place in the frame.
OutputTarget render_target(const Settings& settings, bool whole_frame) {
    const OutputTarget target = output_of(settings, settings.out);
    // A whole frame may go to any format output_of accepts; only a partial region needs a format
    // that records where it goes.
    if (!whole_frame && !records_region(target.format)) {
        refuse_usage(flag_of(ParamId::region),
                     "writes a .png or an .exr only (they record where the region goes in the "
                     "frame, for --merge), not " +
                         settings.out);
    }
    return target;
}

// The settings of one frame of a range: its keys, and its number in the
// names of the files it reads and writes.
Settings settings_of_frame(const Settings& settings, int frame, bool in_range) {
    // Outside a range, the settings are used as they are: no keys applied and no paths numbered.
    if (!in_range) {
        return settings;
    }
    Settings at_frame = settings_at_frame(settings, frame);
    // Both the output path and the image to warp get the frame's number. Which image is numbered
    // depends on whether unwarp is set, the same choice warp_image_of makes.
    at_frame.out = path_for_frame(at_frame.out, frame);
    (settings.unwarp.empty() ? at_frame.warp : at_frame.unwarp) =
        warp_image_of(settings, frame, in_range);
    return at_frame;
}

// The settings as the scene file's own camera places them at `seconds`.
Settings placed_by_scene(const Settings& settings, const Scene& scene, double seconds) {
    // The scene chooses the view only when it has cameras or a camera is named; otherwise the
    // given settings stand.
    if (scene.cameras.empty() && settings.camera_name.empty()) {
        return settings;
    }
    return with_scene_camera(settings, scene, seconds);
}

// The depth a warp writes: the one asked for, else the plate's pixel type
// where the output's format holds it, else the nearest it holds.
ChannelDepth warp_depth(const Settings& settings, ImageFormat format, const ImageFileInfo& plate) {
    // The order of precedence is exr_float, then an explicit depth, then the plate's own type
    // fitted to the format. For example, a uint16 plate keeps 16 bits as PNG, drops to 8 bits as
    // JPEG and becomes half as EXR.
    if (settings.exr_float) {
        return ChannelDepth::float32;
    }
    const ChannelDepth asked = channel_depth_named(settings.depth);
    if (asked != ChannelDepth::usual) {
        return asked;
    }
    const bool eight_bits = plate.stored == "uint8";
    switch (format) {
    case ImageFormat::png:
        return eight_bits ? ChannelDepth::bits8 : ChannelDepth::bits16;
    case ImageFormat::jpeg:
        return ChannelDepth::bits8;
    case ImageFormat::exr:
        return plate.stored == "float" ? ChannelDepth::float32 : ChannelDepth::half;
    case ImageFormat::tiff:
        return eight_bits                 ? ChannelDepth::bits8
               : plate.stored == "uint16" ? ChannelDepth::bits16
                                          : ChannelDepth::float32;
    }
    return ChannelDepth::bits8;
}

// A pinhole render sized as a plate: --no-lens with the plate's flags.
bool renders_plate(const Settings& settings) {
    // Any one of the three plate flags, together with no_lens, is enough.
    return settings.no_lens &&
           (settings.was_given(ParamId::overscan) || settings.was_given(ParamId::plate_density) ||
            settings.was_given(ParamId::focal_35mm));
}

// The frame's render turned into its plate's: the plate's size and
// aperture, the same view; the header records the frame and the plate.
void make_plate_render(const Settings& settings, const FrameInputs& inputs, FrameRender& render,
                       ImageSettings& header) {
    // The plate replaces the render's size, focal length and aperture, while the camera's
    // placement stays the same. The region becomes the whole plate, so any region given for the
    // frame is dropped.
    const PlateGeometry plate = plate_of(settings, inputs);
    render.width = plate.width;
    render.height = plate.height;
    render.camera.focal = plate.focal;
    render.camera.aperture = plate.aperture;
    render.region = Region{0, 0, plate.width, plate.height};
    render.canvas = frame_canvas(plate.width, plate.height, render.region);
    add_plate_settings(header, plate.overscan, plate.density, plate.width, plate.height,
                       plate.aperture);
}

// The plate's factors a kelmora-render image records (a pinhole plate made
// with --overscan and --plate-density), where the flags do not give them.
Settings with_recorded_factors(Settings settings, const ImageFileInfo& header) {
    // Each flag is paired with the field it fills. The pointers point into this function's own
    // copy of the settings, which is the copy returned.
    const std::pair<ParamId, std::string*> factors[] = {
        {ParamId::overscan, &settings.overscan}, {ParamId::plate_density, &settings.plate_density}};
    for (const auto& [id, value] : factors) {
        const std::string recorded = header.attribute("kelmora:" + recorded_name(parameter(id)));
        // A recorded value is used only when the flag was not given, the value is not "auto" and
        // plate_factor_problem finds nothing wrong with it; otherwise the settings' own value
        // stays.
        if (!settings.was_given(id) && !recorded.empty() && recorded != "auto" &&
            plate_factor_problem(recorded).empty()) {
            *value = recorded;
        }
    }
    return settings;
}

// Whether the image's optics are those of the image itself (a 35mm
// equivalent, given or from Exif) rather than of the lens frame.
bool optics_of_image(const std::string& source) {
    return source.find("35mm") != std::string::npos;
}

// The frame and plate of a warp: the image is the plate, of the field and
// density the flags (or the image) give; the frame is the image made smaller
// by D F unless --width or --height say otherwise. Auto factors are found
// for a frame of the image's size and optics.
PlateGeometry warp_geometry(const Settings& settings, const CameraSettings& image_optics,
                            WarpFrame& warp, const FrameInputs& inputs) {
    // Here the input image is the plate, so the factors are resolved as if the image were the
    // frame, with its optics and pixel size. focal_35mm is zeroed so that frame_camera does not
    // recompute those optics.
    Settings sized = with_recorded_factors(settings, warp.plate);
    sized.camera = image_optics;
    sized.focal_35mm = 0.0f;
    sized.width = plate_width(warp.plate);
    sized.height = plate_height(warp.plate);
    const PlateGeometry found = plate_of(sized, inputs);
    // A side given by width or height wins; a 0 leaves that side to frame_side_of_plate, which
    // derives it from the image's side and the factors found.
    const PlateSize size =
        lens_image_size(settings.was_given(ParamId::width) ? settings.width : 0,
                        settings.was_given(ParamId::height) ? settings.height : 0,
                        frame_side_of_plate(sized.width, found),
                        frame_side_of_plate(sized.height, found), warp.image);
    warp.width = size.width;
    warp.height = size.height;
    warp.camera = image_optics;
    // Optics from a 35mm equivalent describe the whole image, which is the plate, so the lens
    // frame's aperture is the image's aperture divided by the overscan: 36 with an overscan of 1.2
    // gives 30.
    if (optics_of_image(warp.optics_source)) {
        warp.camera.aperture =
            static_cast<float>(static_cast<double>(image_optics.aperture) / found.overscan);
    }
    check_camera(warp.camera);
    // The geometry is rebuilt from the factors found, using the frame's camera and size, so it
    // describes the plate of this frame.
    return plate_geometry(found.overscan, found.density, warp.camera, warp.width, warp.height);
}

// The frame and plate of an unwarp: the image is the lens frame (made
// another size by --width or --height), the plate what the flags make of it.
PlateGeometry unwarp_geometry(const Settings& settings, const CameraSettings& image_optics,
                              WarpFrame& warp, const FrameInputs& inputs) {
    // For an unwarp the image is the frame itself, so the size defaults to the image's own sides.
    // The plate is then resolved from that size and the image's optics, with focal_35mm zeroed as
    // in warp_geometry.
    const PlateSize size =
        lens_image_size(settings.was_given(ParamId::width) ? settings.width : 0,
                        settings.was_given(ParamId::height) ? settings.height : 0,
                        plate_width(warp.plate), plate_height(warp.plate), warp.image);
    warp.width = size.width;
    warp.height = size.height;
    warp.camera = image_optics;
    Settings sized = settings;
    sized.camera = image_optics;
    sized.focal_35mm = 0.0f;
    sized.width = size.width;
    sized.height = size.height;
    return plate_of(sized, inputs);
}

} // namespace

std::string warp_image_of(const Settings& settings, int frame, bool in_range) {
    // When both unwarp and warp name an image, unwarp takes precedence.
    const std::string& image = settings.unwarp.empty() ? settings.warp : settings.unwarp;
    return in_range ? path_for_frame(image, frame) : image;
}

CameraSettings frame_camera(const Settings& settings) {
    // The negated comparison treats NaN as unset, as well as 0 and negative values; in all those
    // cases the camera's own optics stand.
    if (!(settings.focal_35mm > 0.0f)) {
        return settings.camera;
    }
    return optics_for_35mm(settings.camera, static_cast<double>(settings.focal_35mm),
                           settings.width, settings.height);
}

PlateGeometry plate_of(const Settings& settings, const FrameInputs& inputs) {
    // Both factors are parsed first, so a malformed value is refused under its own flag before any
    // camera check runs.
    const PlateFactor overscan = parse_plate_factor(settings.overscan, flag_of(ParamId::overscan));
    const PlateFactor density =
        parse_plate_factor(settings.plate_density, flag_of(ParamId::plate_density));
    const CameraSettings camera = frame_camera(settings);
    check_camera(camera);
    const PlateGeometry plate =
        resolve_plate(overscan, density, {inputs.shader, settings.lens}, camera, settings.width,
                      settings.height, settings.threads);
    // A plate larger than largest_image_side on either side is refused before any pixels are made.
    if (plate.width > largest_image_side || plate.height > largest_image_side) {
        refuse_usage(flag_of(ParamId::overscan),
                     formatted("the plate would be %dx%d pixels; at most %d a side", plate.width,
                               plate.height, largest_image_side));
    }
    return plate;
}

std::string ffmpeg_map_path(const std::string& prefix, FfmpegAxis axis) {
    // A prefix of "out/map" gives "out/map_x.pgm" for the x axis and "out/map_y.pgm" for the y
    // axis.
    return prefix + (axis == FfmpegAxis::x ? "_x.pgm" : "_y.pgm");
}

OutputTarget output_of(const Settings& settings, const std::string& path) {
    const std::optional<ImageFormat> format = format_of_path(path);
    // Only a recognised format other than EXR is refused here; a path with no known format passes
    // and is left to resolve_output.
    if (settings.exr_float && format && *format != ImageFormat::exr) {
        refuse_usage(flag_of(ParamId::exr_float), "applies to an .exr only, not to " + path);
    }
    OutputSettings asked;
    // exr_float overrides depth.
    asked.depth = settings.exr_float ? ChannelDepth::float32 : channel_depth_named(settings.depth);
    asked.jpeg_quality = settings.jpeg_quality;
    return resolve_output(path, asked);
}

// A scene file's camera frames the scene unless both ends of the view were
// given; a view yet to be framed is checked once framed.
GivenView view_of(const Settings& settings) {
    const bool keep_eye = settings.was_given(ParamId::eye);
    const bool keep_look_at = settings.was_given(ParamId::look_at);
    GivenView view{settings.camera, false, keep_eye, keep_look_at};
    // The scene frames the view only when a scene file is given and eye or look-at was not given.
    // A view still to be framed has only its optics checked, because its eye and look-at point are
    // not final yet.
    view.frame_scene = !settings.scene.empty() && !(keep_eye && keep_look_at);
    if (view.frame_scene) {
        check_optics(view.camera);
    } else {
        check_camera(view.camera);
    }
    return view;
}

void check_render_settings(const Settings& settings) {
    // The render is built only for its checks: region_of, check_sheet_size and render_target
    // refuse a bad region, an oversized sheet or an unusable output, and view_of checks the
    // camera, all without loading a scene.
    const FrameRender render = unplaced_render(settings);
    render_target(settings, render.whole_frame());
    view_of(settings);
}

FrameJob render_job(const Settings& settings, int frame, bool in_range, const FrameInputs& inputs) {
    const Scene& scene = *inputs.scene;
    // The order matters: the frame's keys come first, then the scene's time and camera, then the
    // layout, the view and the output, each step reading the settings the previous step produced.
    const Settings at_frame = settings_of_frame(settings, frame, in_range);
    const double seconds = scene_seconds(at_frame, scene, frame);
    const Settings placed = placed_by_scene(at_frame, scene, seconds);
    FrameRender render = unplaced_render(placed);
    // The camera is placed for the frame's width and height; make_plate_render changes the size
    // and optics only afterwards.
    render.camera = place_camera(view_of(placed), scene, render.width, render.height);
    FrameJob job;
    job.frame = frame;
    job.in_range = in_range;
    job.scene_seconds = seconds;
    job.quiet = placed.quiet;
    job.target = render_target(placed, render.whole_frame());
    const RenderFacts facts{inputs.plugin_version, inputs.scene_sha256};
    // The header is recorded from the frame's render first; make_plate_render then adds the
    // plate's values to it.
    job.header = recorded_settings_of(placed, render, frame, facts);
    if (renders_plate(placed)) {
        make_plate_render(placed, inputs, render, job.header);
    }
    job.pixels = std::move(render);
    return job;
}

FrameJob map_job(const Settings& settings, MapDirection direction, const std::string& path,
                 const FrameInputs& inputs, FfmpegAxis ffmpeg) {
    const CameraSettings camera = frame_camera(settings);
    check_camera(camera);
    MapFrame map;
    map.direction = direction;
    map.ffmpeg = ffmpeg;
    map.lens = settings.lens;
    map.camera = camera;
    map.width = settings.width;
    map.height = settings.height;
    map.plate = plate_of(settings, inputs);
    map.threads = settings.threads;
    FrameJob job;
    // An ffmpeg axis gets its own target for the PGM map; otherwise resolve_map_target takes the
    // map's format from the path.
    job.target = ffmpeg == FfmpegAxis::none ? resolve_map_target(path) : ffmpeg_map_target(path);
    // The header records which parameter made the map: ParamId::ffmpeg_maps for either axis,
    // otherwise stmap or stmap_inverse according to direction. The value recorded is the ffmpeg
    // prefix or the path.
    const ParamId mode = ffmpeg != FfmpegAxis::none           ? ParamId::ffmpeg_maps
                         : direction == MapDirection::forward ? ParamId::stmap
                                                              : ParamId::stmap_inverse;
    const std::string mode_value = ffmpeg != FfmpegAxis::none ? settings.ffmpeg_maps : path;
    const LensMapFacts facts{
        mode, mode_value, camera, settings.width, settings.height, inputs.plugin_version, 0};
    job.header = lens_map_settings_of(settings, facts);
    add_plate_settings(job.header, map.plate.overscan, map.plate.density, map.plate.width,
                       map.plate.height, map.plate.aperture);
    job.header.push_back({"stmap", map_direction_name(direction)});
    job.pixels = map;
    job.quiet = true;
    return job;
}

FrameJob warp_job(const Settings& settings, int frame, bool in_range, const FrameInputs& inputs) {
    const Settings at_frame = settings_of_frame(settings, frame, in_range);
    const ImageFileInfo& header = *inputs.plate;
    WarpFrame warp;
    warp.unwarp = !at_frame.unwarp.empty();
    warp.image = warp.unwarp ? at_frame.unwarp : at_frame.warp;
    warp.plate = header;
    warp.lens = at_frame.lens;
    warp.threads = at_frame.threads;
    // Whether focal or aperture was given is passed to plate_optics along with the 35mm focal and
    // the image's header. plate_optics decides the image's optics and writes their source into
    // optics_source.
    const bool optics_given =
        at_frame.was_given(ParamId::focal) || at_frame.was_given(ParamId::aperture);
    const CameraSettings image_optics = plate_optics(
        {at_frame.camera, optics_given, at_frame.focal_35mm}, header, warp.optics_source);
    // Checked before the geometry, so optics that make no camera fail first.
    check_camera(image_optics);
    warp.geometry = warp.unwarp ? unwarp_geometry(at_frame, image_optics, warp, inputs)
                                : warp_geometry(at_frame, image_optics, warp, inputs);
    FrameJob job;
    job.frame = frame;
    job.in_range = in_range;
    job.target = output_of(at_frame, at_frame.out);
    // The depth is replaced after output_of, which knew only the flags, by one that also takes the
    // plate's stored type into account.
    job.target.depth = warp_depth(at_frame, job.target.format, header);
    // The frame number is recorded only within a range; outside one it is 0.
    const LensMapFacts facts{warp.unwarp ? ParamId::unwarp : ParamId::warp,
                             warp.image,
                             warp.camera,
                             warp.width,
                             warp.height,
                             inputs.plugin_version,
                             in_range ? frame : 0};
    job.header = lens_map_settings_of(at_frame, facts);
    const PlateGeometry& plate = warp.geometry;
    add_plate_settings(job.header, plate.overscan, plate.density, plate.width, plate.height,
                       plate.aperture);
    job.pixels = std::move(warp);
    job.quiet = true;
    return job;
}

} // namespace krender
