/*
 * Builds the one table of every command-line and page parameter and turns text into settings
 * through it. Each row gives a flag, a help group, a value kind, bounds and a Field that reaches
 * the Settings member it sets. Rows are made with Row's chained setters in group functions, and
 * make_table joins them into a function-local static that parameter() indexes by ParamId.
 * assign_parameter sets a value: it works on a copy of Settings and commits only when the checks,
 * the parsing and any keys succeed. settings_at_frame resolves keyed values to plain ones for one
 * frame, and parameter_text and page_text turn values back into text.
 */
#include "settings/parameters.h"

#include "common/errors.h"
#include "common/region.h"
#include "common/text.h"
#include "settings/scene_formats.h"
#include "settings/value_text.h"
#include "shot/frame_range.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <climits>
#include <cstdint>
#include <utility>

namespace krender {

// Loopback, the one address the --bind help says keeps other machines from reaching the page.
const char* const default_preview_address = "127.0.0.1";

namespace {

// The upper bounds for --spp, --threads and --ray-group, which both within() and the help text
// (through up_to) use, so the help and the check agree.
const int most_samples = 65536;
const int most_threads = 256;
const int largest_ray_group = 64;

// Builds a row: the parameter's name, flag, help group and help, its kind
// and where its value lives, then whatever else it has.
struct Row {
    // The row being built; each group function takes it out with .p after the last setter.
    Parameter p;

    Row(ParamId id, const char* name, const char* flag, const char* group, ValueKind kind,
        Field field, std::string help) {
        p.id = id;
        p.name = name;
        p.flag = flag;
        p.group = group;
        p.kind = kind;
        p.field = field;
        p.help = std::move(help);
    }
    // Every setter is rvalue-qualified and returns the row moved, so a chain starts on a temporary
    // Row and ends in .p. Whole rows pass low and high to read_whole; real rows are held to them
    // by within_bounds only when bounded is set.
    Row&& within(double low, double high) && {
        p.low = low;
        p.high = high;
        p.bounded = true;
        return std::move(*this);
    }
    Row&& value_name(const char* name) && {
        p.value_name = name;
        return std::move(*this);
    }
    // The '|'-separated words are both the set is_choice accepts and the value name shown in help.
    Row&& choices(const char* words) && {
        p.choices = words;
        p.value_name = words;
        return std::move(*this);
    }
    // Numbers a row also accepts as words on the page: assign_page_value turns a word into its
    // number and page_text turns the number back. Each entry also carries a flag and help text of
    // its own.
    Row&& words(std::vector<NamedValue> named) && {
        p.words = std::move(named);
        return std::move(*this);
    }
    Row&& keyable() && {
        p.keyable = true;
        return std::move(*this);
    }
    Row&& pixels() && {
        p.decides_pixels = true;
        return std::move(*this);
    }
    Row&& always_recorded(RecordBlock block) && {
        p.record_block = block;
        return std::move(*this);
    }
    // Set on rows whose help text describes their default itself, such as --threads (every core)
    // or --fps (the file's, else 24).
    Row&& no_default() && {
        p.shows_default = false;
        return std::move(*this);
    }
    Row&& shown_on_page() && {
        p.page = PageUse::shown;
        return std::move(*this);
    }
    // The slider range does not bound the value: --amount has no within() and takes any real.
    Row&& page_slider(double low, double high) && {
        p.page = PageUse::control;
        p.slider_low = low;
        p.slider_high = high;
        return std::move(*this);
    }
    Row&& page_control() && {
        p.page = PageUse::control;
        return std::move(*this);
    }
    // The name the value is recorded under, which parameter_recorded_as searches, and for a toggle
    // the text parameter_text gives in place of on or off.
    Row&& recorded_as(const char* name, const char* value = nullptr) && {
        p.recorded_name = name;
        p.recorded_value = value;
        return std::move(*this);
    }
    // Runs on the raw text before it is parsed and returns the problem, or empty text when there
    // is none.
    Row&& checked(std::string (*check)(const std::string&)) && {
        p.check = check;
        return std::move(*this);
    }
    // Extra help computed when asked for, such as the list of scene formats.
    Row&& help_detail(std::string (*detail)()) && {
        p.help_detail = detail;
        return std::move(*this);
    }
};

// Where a value lives: a function from the settings to the member.
#define KELMORA_FIELD(member) +[](Settings& s) -> decltype(auto) { return (s.member); }

const char* const lens = "Lens";
const char* const camera = "Camera";
const char* const image = "Image";
const char* const output = "Output";
const char* const farm = "Farm";
const char* const sheets = "Preview";
const char* const live = "Live preview";

std::string up_to(int most) {
    return std::to_string(most);
}

// Every extension Assimp reads, as the help lists them.
std::string scene_formats_text() {
    std::string text;
    for (const std::string& extension : assimp_extensions()) {
        text += (text.empty() ? " Its formats: ." : ", .") + extension;
    }
    // For the extensions obj and glb the text is " Its formats: .obj, .glb."; with no extensions
    // it stays empty and no sentence is added.
    return text.empty() ? text : text + ".";
}

// --bind takes an address, not a name a resolver could turn into another.
std::string numeric_address(const std::string& text) {
    // in6_addr is large enough for the result of either family, and only whether parsing succeeds
    // matters. inet_pton returns 1 only for a complete numeric address, so a host name is refused
    // without any lookup.
    in6_addr parsed{};
    const bool address = inet_pton(AF_INET, text.c_str(), &parsed) == 1 ||
                         inet_pton(AF_INET6, text.c_str(), &parsed) == 1;
    return address ? "" : "'" + text + "' is not an IPv4 or IPv6 address";
}

// Any word but "circle" sets ellipse; put_value has already held the word to the row's choices.
const ChoiceField fit_field{[](const Settings& s) -> std::string {
                                return s.camera.fit == ImageFit::circle ? "circle" : "ellipse";
                            },
                            [](Settings& s, const std::string& word) {
                                s.camera.fit =
                                    word == "circle" ? ImageFit::circle : ImageFit::ellipse;
                            }};

// The depth is kept as the chosen word itself, which is_choice has already checked against the
// row's list.
const ChoiceField depth_field{[](const Settings& s) { return s.depth; },
                              [](Settings& s, const std::string& word) { s.depth = word; }};

std::vector<Parameter> lens_rows() {
    // --clip-value sends any 32-bit whole number as is, and the words on and off stand for 1 and 0
    // on the page. --amount and the three scales are keyable, so they also accept VALUE@FRAME
    // keys.
    return {
        Row(ParamId::plugin, "plugin", "--plugin", lens, ValueKind::text, KELMORA_FIELD(plugin),
            "Lens-shader plug-in to load (default: kelmora.so beside this program)")
            .value_name("FILE")
            .no_default()
            .p,
        Row(ParamId::shader, "shader", "--shader", lens, ValueKind::text, KELMORA_FIELD(shader),
            "Shader to call; the plug-in must export NAME and NAME_version, version 1")
            .value_name("NAME")
            .pixels()
            .p,
        Row(ParamId::no_lens, "no_lens", "--no-lens", lens, ValueKind::toggle,
            KELMORA_FIELD(no_lens),
            "Render the plain pinhole through the same camera; loads no plug-in")
            .pixels()
            .recorded_as("lens", "none")
            .p,
        Row(ParamId::amount, "amount", "--amount", lens, ValueKind::real,
            KELMORA_FIELD(lens.amount), "Bending: 0 none, 1 full; not clamped")
            .keyable()
            .pixels()
            .page_slider(0.0, 1.0)
            .p,
        Row(ParamId::scale_x, "scale_x", "--scale-x", lens, ValueKind::real,
            KELMORA_FIELD(lens.scale_x), "Multiplier on the bent ray's x")
            .keyable()
            .pixels()
            .always_recorded(RecordBlock::lens)
            .page_slider(0.0, 2.0)
            .p,
        Row(ParamId::scale_y, "scale_y", "--scale-y", lens, ValueKind::real,
            KELMORA_FIELD(lens.scale_y), "Multiplier on the bent ray's y")
            .keyable()
            .pixels()
            .always_recorded(RecordBlock::lens)
            .page_slider(0.0, 2.0)
            .p,
        Row(ParamId::scale_z, "scale_z", "--scale-z", lens, ValueKind::real,
            KELMORA_FIELD(lens.scale_z), "Multiplier on the bent ray's depth")
            .keyable()
            .pixels()
            .always_recorded(RecordBlock::lens)
            .page_slider(0.0, 2.0)
            .p,
        Row(ParamId::clip, "clip", "--clip-value", lens, ValueKind::whole,
            KELMORA_FIELD(lens.clip_outside), "Sends N as clip_outside as is; only 1 clips")
            .within(INT32_MIN, INT32_MAX)
            .words({{"on", 1, "--clip",
                     "Black out rays whose bend factor reaches 1, outside the edge --fit sets "
                     "(sends clip_outside = 1; the default)"},
                    {"off", 0, "--no-clip", "Trace every ray (sends clip_outside = 0)"}})
            .pixels()
            .always_recorded(RecordBlock::lens)
            .page_control()
            .recorded_as("clip_outside")
            .p,
        Row(ParamId::fit, "fit", "--fit", lens, ValueKind::choice, fit_field,
            "The image's edge for the lens: ellipse, the ellipse inscribed in the frame; "
            "circle, the circle inscribed in it (the same for square frames)")
            .choices("ellipse|circle")
            .pixels()
            .p,
    };
}

std::vector<Parameter> camera_rows() {
    // Every camera row is keyable; the three vectors read as X,Y,Z, so each of their keys carries
    // three numbers.
    return {
        Row(ParamId::eye, "eye", "--eye", camera, ValueKind::vector, KELMORA_FIELD(camera.eye),
            "Camera position")
            .value_name("X,Y,Z")
            .keyable()
            .pixels()
            .always_recorded(RecordBlock::camera)
            .p,
        Row(ParamId::look_at, "look_at", "--look-at", camera, ValueKind::vector,
            KELMORA_FIELD(camera.look_at), "Point the camera looks at")
            .value_name("X,Y,Z")
            .keyable()
            .pixels()
            .always_recorded(RecordBlock::camera)
            .p,
        Row(ParamId::up, "up", "--up", camera, ValueKind::vector, KELMORA_FIELD(camera.up),
            "Camera's up direction")
            .value_name("X,Y,Z")
            .keyable()
            .pixels()
            .always_recorded(RecordBlock::camera)
            .p,
        Row(ParamId::focal, "focal", "--focal", camera, ValueKind::real,
            KELMORA_FIELD(camera.focal), "Distance from the eye to the image plane")
            .keyable()
            .pixels()
            .always_recorded(RecordBlock::camera)
            .p,
        Row(ParamId::aperture, "aperture", "--aperture", camera, ValueKind::real,
            KELMORA_FIELD(camera.aperture),
            "Width of the image plane at the focal distance (sets the field of view); "
            "the height is width over the image's aspect ratio")
            .keyable()
            .pixels()
            .always_recorded(RecordBlock::camera)
            .p,
    };
}

std::vector<Parameter> image_rows() {
    // The bound and the help text come from the same largest_image_side.
    const std::string side = up_to(largest_image_side);
    // --scene-memory and --scene-time are reals, held by within_bounds to 0.25..1024 GiB and
    // 0.1..86400 seconds after their conversion to float.
    return {
        Row(ParamId::width, "width", "--width", image, ValueKind::whole, KELMORA_FIELD(width),
            "Image width in pixels, 1 to " + side)
            .within(1, largest_image_side)
            .pixels()
            .always_recorded(RecordBlock::frame)
            .shown_on_page()
            .p,
        Row(ParamId::height, "height", "--height", image, ValueKind::whole, KELMORA_FIELD(height),
            "Image height in pixels, 1 to " + side)
            .within(1, largest_image_side)
            .pixels()
            .always_recorded(RecordBlock::frame)
            .shown_on_page()
            .p,
        Row(ParamId::spp, "spp", "--spp", image, ValueKind::whole, KELMORA_FIELD(samples_per_pixel),
            "Eye rays per pixel, stratified, 1 to " + up_to(most_samples) +
                "; 1 shoots through the pixel centre")
            .within(1, most_samples)
            .pixels()
            .always_recorded(RecordBlock::frame)
            .shown_on_page()
            .p,
        Row(ParamId::threads, "threads", "--threads", image, ValueKind::whole,
            KELMORA_FIELD(threads),
            "Render threads (default: every core). The image is the same for any count")
            .within(1, most_threads)
            .no_default()
            .p,
        Row(ParamId::ray_group, "ray_group", "--ray-group", image, ValueKind::whole,
            KELMORA_FIELD(ray_group),
            "Eye rays traced together on each thread, 1 to " + up_to(largest_ray_group) +
                "; 1 traces each ray on its own. The image is the same for any size")
            .within(1, largest_ray_group)
            .p,
        Row(ParamId::scene, "scene", "--scene", image, ValueKind::text, KELMORA_FIELD(scene),
            "Scene file to render instead of the built-in scene, in any format Assimp reads, "
            "told by its content. Without --eye and --look-at the camera frames the whole "
            "scene.")
            .help_detail(scene_formats_text)
            .value_name("FILE")
            .pixels()
            .p,
        Row(ParamId::scene_memory, "scene_memory", "--scene-memory", image, ValueKind::real,
            KELMORA_FIELD(scene_memory_gib),
            "Address space the scene file may take while it is read, in GiB")
            .within(0.25, 1024.0)
            .value_name("GIB")
            .p,
        Row(ParamId::scene_time, "scene_time", "--scene-time", image, ValueKind::real,
            KELMORA_FIELD(scene_seconds),
            "CPU and wall time reading the scene file may take, in seconds")
            .within(0.1, 86400.0)
            .value_name("SECONDS")
            .p,
    };
}

std::vector<Parameter> output_rows() {
    // --depth is checked only against 8|16|half|float here; no rule ties it to the extension of
    // --out.
    return {
        Row(ParamId::out, "out", "--out", output, ValueKind::text, KELMORA_FIELD(out),
            "Output image: .png (sRGB), .exr (linear), .tif (sRGB, or linear for float) "
            "or .jpg (sRGB, over black: no alpha)")
            .value_name("FILE")
            .p,
        Row(ParamId::depth, "depth", "--depth", output, ValueKind::choice, depth_field,
            "Channels in the file: 8 or 16 (.png, .tif), half or float "
            "(.exr, float also .tif); default 8, half for .exr")
            .choices("8|16|half|float")
            .p,
        Row(ParamId::exr_float, "exr_float", "--exr-float", output, ValueKind::toggle,
            KELMORA_FIELD(exr_float), "Write 32-bit float channels to an .exr")
            .p,
        Row(ParamId::jpeg_quality, "jpeg_quality", "--jpeg-quality", output, ValueKind::whole,
            KELMORA_FIELD(jpeg_quality), "Quality of a .jpg, 1 to 100")
            .within(1, 100)
            .no_default()
            .p,
        Row(ParamId::quiet, "quiet", "--quiet", output, ValueKind::toggle, KELMORA_FIELD(quiet),
            "No progress on standard error")
            .p,
    };
}

std::vector<Parameter> job_rows() {
    // --bind's text goes through numeric_address before it is stored, and --port accepts 0 as well
    // as 1 to 65535. --region is stored as its text.
    return {
        Row(ParamId::region, "region", "--region", farm, ValueKind::text, KELMORA_FIELD(region),
            "Render and write only this part of the frame, in pixels; the ends are exclusive. "
            ".png or .exr only. See --merge")
            .value_name("X0,Y0,X1,Y1")
            .p,
        Row(ParamId::merge, "merge", "--merge", farm, ValueKind::toggle, KELMORA_FIELD(merge),
            "Instead of rendering, assemble the region images given as arguments into the "
            "whole frame at --out")
            .p,
        Row(ParamId::compare, "compare", "--compare", sheets, ValueKind::toggle,
            KELMORA_FIELD(compare),
            "Write the pinhole and the lens side by side, labelled, in one image")
            .pixels()
            .recorded_as("compare", "the pinhole beside the lens")
            .p,
        Row(ParamId::sweep_amount, "sweep_amount", "--sweep-amount", sheets, ValueKind::sweep,
            KELMORA_FIELD(sweep),
            "Write a labelled contact sheet of COUNT renders with amount from FROM to TO")
            .value_name("FROM:TO:COUNT")
            .no_default()
            .pixels()
            .p,
        Row(ParamId::serve, "serve", "--serve", live, ValueKind::toggle, KELMORA_FIELD(serve),
            "Instead of writing an image, serve a page that tunes the lens live in a web "
            "browser, at the address printed; Ctrl-C stops it")
            .p,
        Row(ParamId::port, "port", "--port", live, ValueKind::whole, KELMORA_FIELD(port),
            "Port --serve listens on; 0 picks any free one")
            .within(0, 65535)
            .p,
        Row(ParamId::bind, "bind", "--bind", live, ValueKind::text, KELMORA_FIELD(bind),
            "Address --serve listens on; any but 127.0.0.1 lets others reach the page")
            .value_name("ADDR")
            .checked(numeric_address)
            .p,
    };
}

const char* const shots = "Shots";

// Parses only to check: the range is discarded, a UsageError's reason becomes the problem text,
// and any other exception passes on to the caller.
std::string frame_range_problem(const std::string& text) {
    try {
        parse_frame_range(text);
    } catch (const UsageError& error) {
        return error.what();
    }
    return "";
}

std::vector<Parameter> shot_rows() {
    // --frames goes through frame_range_problem before it is stored. --fps is bounded to
    // 0.001..1000, so the (F - 1) / fps of its help never divides by zero. --progress builds its
    // ChoiceField in place.
    return {
        Row(ParamId::camera, "camera", "--camera", camera, ValueKind::text,
            KELMORA_FIELD(camera_name),
            "The scene file's camera to render from (default: its first camera, when it has "
            "any); --eye, --look-at, --up, --focal and --aperture override its own")
            .value_name("NAME")
            .pixels()
            .p,
        Row(ParamId::list_cameras, "list_cameras", "--list-cameras", camera, ValueKind::toggle,
            KELMORA_FIELD(list_cameras),
            "Print the cameras of the --scene file, one a line with its field of view, and exit")
            .p,
        Row(ParamId::texture_path, "texture_path", "--texture-path", image, ValueKind::text,
            KELMORA_FIELD(texture_path),
            "Folders to look in, ':' between them, for a texture the scene file names by a path "
            "that does not exist here (as well as beside the scene file)")
            .value_name("DIRS")
            .p,
        Row(ParamId::frames, "frames", "--frames", shots, ValueKind::text, KELMORA_FIELD(frames),
            "Render these frames in one run, into --out with its run of # as the frame number "
            "(shot.####.exr). The lens and camera flags then take keys: --amount 0@1,0.75@48 "
            "(add :ease, :ease-in or :ease-out to ease between keys)")
            .value_name("A-B[:STEP]")
            .checked(frame_range_problem)
            .pixels()
            .recorded_as("frame")
            .p,
        Row(ParamId::fps, "fps", "--fps", shots, ValueKind::real, KELMORA_FIELD(fps),
            "Frames per second of the scene file's animation (default: the file's, else 24); "
            "frame F shows it at (F - 1) / fps seconds")
            .within(0.001, 1000.0)
            .no_default()
            .pixels()
            .p,
        Row(ParamId::skip_existing, "skip_existing", "--skip-existing", shots, ValueKind::toggle,
            KELMORA_FIELD(skip_existing),
            "Leave frames whose image is already whole on disk, so that a run resumes")
            .p,
        Row(ParamId::progress, "progress", "--progress", shots, ValueKind::choice,
            ChoiceField{[](const Settings& s) { return s.progress; },
                        [](Settings& s, const std::string& word) { s.progress = word; }},
            "Progress on standard error: a bar, or one JSON object a line for farm managers")
            .choices("bar|json")
            .p,
    };
}

const char* const maps = "Lens maps";

std::vector<Parameter> lens_map_rows() {
    // --overscan and --plate-density stay text because each takes a number or the word auto;
    // plate_factor_problem checks both before they are stored.
    return {
        Row(ParamId::stmap, "stmap", "--stmap", maps, ValueKind::text, KELMORA_FIELD(stmap),
            "Instead of rendering, write the lens's STMap (32-bit float .exr, Nuke's "
            "convention) for this camera and size: where each pixel's bent ray meets the "
            "pinhole image. Loads no scene")
            .value_name("FILE")
            .pixels()
            .recorded_as("stmap_file")
            .p,
        Row(ParamId::stmap_inverse, "stmap_inverse", "--stmap-inverse", maps, ValueKind::text,
            KELMORA_FIELD(stmap_inverse),
            "Instead of rendering, write the undistort map: where each pixel of the pinhole "
            "image appears in the lens image. Loads no scene")
            .value_name("FILE")
            .pixels()
            .recorded_as("stmap_inverse_file")
            .p,
        Row(ParamId::warp, "warp", "--warp", maps, ValueKind::text, KELMORA_FIELD(warp),
            "Apply the lens to this image (any file OpenImageIO reads) taken as the pinhole "
            "image, and write the result to --out, at the image's size unless --width or "
            "--height say otherwise. With --frames, its run of # is the frame number")
            .value_name("IMAGE")
            .pixels()
            .p,
        Row(ParamId::focal_35mm, "focal_35mm", "--focal-35mm", maps, ValueKind::real,
            KELMORA_FIELD(focal_35mm),
            "The 35mm-equivalent focal length in mm (the diagonal's, as cameras give it) of "
            "the frame of a map, of --no-lens, or of the --warp or --unwarp image (default "
            "for an image: its Exif FocalLengthIn35mmFilm, else the optics it records, else "
            "--focal and --aperture)")
            .within(1.0, 10000.0)
            .no_default()
            .p,
        Row(ParamId::overscan, "overscan", "--overscan", maps, ValueKind::text,
            KELMORA_FIELD(overscan),
            "The plate's field for the maps, --warp, --unwarp and --no-lens: F times the "
            "frame's width and height, centred, through an aperture F times as wide at the "
            "same focal; auto: the smallest that holds every traced pixel's point, at most 4")
            .value_name("F|auto")
            .checked(plate_factor_problem)
            .pixels()
            .p,
        Row(ParamId::plate_density, "plate_density", "--plate-density", maps, ValueKind::text,
            KELMORA_FIELD(plate_density),
            "Plate pixels per frame pixel at the plate's field: the plate is round(D F W) x "
            "round(D F H); auto: the lens's magnification at the centre, with D F at most 4")
            .value_name("D|auto")
            .checked(plate_factor_problem)
            .pixels()
            .p,
        Row(ParamId::unwarp, "unwarp", "--unwarp", maps, ValueKind::text, KELMORA_FIELD(unwarp),
            "Take this image, made through the lens, back to the pinhole plate and write it to "
            "--out (the plate --overscan and --plate-density make of the image's frame); "
            "pixels no lens pixel saw get alpha 0. With --frames, its run of # is the frame "
            "number")
            .value_name("IMAGE")
            .pixels()
            .p,
        Row(ParamId::ffmpeg_maps, "ffmpeg_maps", "--ffmpeg-maps", maps, ValueKind::text,
            KELMORA_FIELD(ffmpeg_maps),
            "Instead of rendering, write PREFIX_x.pgm and PREFIX_y.pgm: the forward map as "
            "16-bit plate pixel positions for ffmpeg's remap filter (pixels outside the lens "
            "point outside the plate). Loads no scene")
            .value_name("PREFIX")
            .pixels()
            .recorded_as("ffmpeg_maps_prefix")
            .p,
    };
}

#undef KELMORA_FIELD

// Rows are appended in group order, and that order must match ParamId's numbering because
// parameter() finds a row by its position.
std::vector<Parameter> make_table() {
    std::vector<Parameter> table;
    for (auto rows :
         {lens_rows, camera_rows, image_rows, output_rows, job_rows, shot_rows, lens_map_rows}) {
        // Each group function returns a fresh vector, so its rows can be moved out of it.
        for (Parameter& row : rows()) {
            table.push_back(std::move(row));
        }
    }
    return table;
}

bool is_choice(const Parameter& row, const std::string& word) {
    // An exact, case-sensitive match against each '|'-separated word.
    for (const std::string& choice : split_text(row.choices, "|")) {
        if (word == choice) {
            return true;
        }
    }
    return false;
}

std::string choices_text(const Parameter& row) {
    return joined_text(split_text(row.choices, "|"), ", ");
}

// `value`, read from `text`, when it lies within the row's bounds.
float within_bounds(const Parameter& row, float value, const std::string& text) {
    // Bounds are compared in float, the type the value is stored in, so 0.1 means the float
    // nearest it, and a reading that rounds onto a bound is accepted.
    const auto low = static_cast<float>(row.low);
    const auto high = static_cast<float>(row.high);
    // The negated form also refuses NaN, which compares false with both bounds.
    if (row.bounded && !(value >= low && value <= high)) {
        throw UsageError("'" + text + "' is out of range (" + exact_text(low) + " to " +
                         exact_text(high) + ")");
    }
    return value;
}

float bounded_real(const Parameter& row, const std::string& text) {
    return within_bounds(row, read_real(text), text);
}

// The value of `text` put in place; throws UsageError with why it cannot be.
void put_value(const Parameter& row, Settings& settings, const std::string& text) {
    // The text check runs before any parsing, so its reason is the one reported.
    if (row.check != nullptr) {
        const std::string problem = row.check(text);
        if (!problem.empty()) {
            throw UsageError(problem);
        }
    }
    // Which alternative the Field holds decides how the text is read. Each is a getter that
    // returns a reference to a member of one type; the last branch is for ChoiceField rows, whose
    // setter takes the word.
    std::visit(
        [&](auto field) {
            using F = decltype(field);
            if constexpr (std::is_same_v<F, float& (*)(Settings&)>) {
                field(settings) = bounded_real(row, text);
            } else if constexpr (std::is_same_v<F, int& (*)(Settings&)>) {
                // The row's low and high give the accepted range; the bounds used here all lie
                // within int, so the cast keeps the value.
                field(settings) = static_cast<int>(
                    read_whole(text, static_cast<long>(row.low), static_cast<long>(row.high)));
            } else if constexpr (std::is_same_v<F, std::string& (*)(Settings&)>) {
                field(settings) = text;
            } else if constexpr (std::is_same_v<F, Vec3& (*)(Settings&)>) {
                field(settings) = read_vec3(text);
            } else if constexpr (std::is_same_v<F, bool& (*)(Settings&)>) {
                // A toggle's presence sets it and its text is not read, so this path can only turn
                // a toggle on.
                field(settings) = true;
            } else if constexpr (std::is_same_v<F, AmountSweep& (*)(Settings&)>) {
                field(settings) = read_sweep(text);
            } else {
                // Choices are checked here rather than in the ChoiceField, so each setter can
                // assume a listed word.
                if (!is_choice(row, text)) {
                    throw UsageError("'" + text + "' is not one of " + choices_text(row));
                }
                field.set(settings, text);
            }
        },
        row.field);
}

// Keys are told from a constant by the '@' of VALUE@FRAME.
bool is_keyed(const Parameter& row, const std::string& text) {
    // Only keyable rows look for '@', so an '@' in a file name given to --out or --scene stays
    // text.
    return row.keyable && text.find('@') != std::string::npos;
}

std::size_t components(const Parameter& row) {
    // The count of numbers in each key, which KeyedValue::parse uses: 3 for an X,Y,Z vector, 1 for
    // a real.
    return row.kind == ValueKind::vector ? 3 : 1;
}

template <typename Value> Value& value_of(const Parameter& row, const Settings& settings) {
    // std::get throws std::bad_variant_access unless the row holds a getter for Value, so callers
    // choose Value from the row's kind. The getters take Settings&, so a const Settings passes
    // through const_cast; real_value and parameter_text only read the reference.
    return std::get<Value& (*)(Settings&)>(row.field)(const_cast<Settings&>(settings));
}

// A keyed value at a frame put in place as the numbers it is: the value its
// exact text would read as, checked as that text would be. Keyable rows are
// reals and vectors.
void put_components(const Parameter& row, Settings& settings, const KeyedValue::Components& value) {
    // Vectors have no bounds; only a real is checked again.
    if (row.kind == ValueKind::vector) {
        value_of<Vec3>(row, settings) = {value[0], value[1], value[2]};
    } else {
        value_of<float>(row, settings) = within_bounds(row, value[0], exact_text(value[0]));
    }
}

} // namespace

const std::vector<Parameter>& parameters() {
    // Built on the first call; C++ runs this initialisation once even when first calls come from
    // several threads, and the rows stay in place for the whole run.
    static const std::vector<Parameter> table = make_table();
    return table;
}

const Parameter& parameter(ParamId id) {
    // The id must be a valid ParamId; the row is found by its position alone.
    return parameters()[static_cast<std::size_t>(id)];
}

const char* flag_of(ParamId id) {
    // The flag is a string literal held in the static table, so the pointer stays valid for the
    // whole run.
    return parameter(id).flag;
}

std::string recorded_name(const Parameter& row) {
    // --no-lens is recorded as "lens", --clip-value as "clip_outside", and --scale-x under its
    // name "scale_x".
    return row.recorded_name != nullptr ? row.recorded_name : row.name;
}

const Parameter* parameter_recorded_as(const std::string& name) {
    for (const Parameter& row : parameters()) {
        // Only rows that decide pixels are matched, so the recorded name of any other row gives
        // null; the first match in table order wins.
        if (row.decides_pixels && recorded_name(row) == name) {
            return &row;
        }
    }
    return nullptr;
}

const Parameter* parameter_on_page(const std::string& key) {
    for (const Parameter& row : parameters()) {
        // Matches the row's name, not its flag, and only rows with a page control, such as amount
        // or clip; rows only shown on the page, such as width, are not found.
        if (row.page == PageUse::control && key == row.name) {
            return &row;
        }
    }
    return nullptr;
}

void assign_parameter(const Parameter& row, Settings& settings, const std::string& text,
                      const std::string& subject) {
    // All the work is done on a copy, so a refusal leaves settings, its keys and its given marks
    // as they were.
    Settings changed = settings;
    // Earlier keys for this row are dropped, so a constant value given after a keyed one replaces
    // it.
    changed.keys.erase(row.id);
    try {
        if (is_keyed(row, text)) {
            const KeyedValue keyed = KeyedValue::parse(subject, text, components(row));
            // The first key's text is put in place as the constant value, which checks it and
            // leaves a plain value for when no frame is picked. For "0@1,0.75@48" that text is
            // "0".
            put_value(row, changed, keyed.text_at(keyed.keys().front().frame));
            changed.keys[row.id] = keyed;
        } else {
            put_value(row, changed, text);
        }
    } catch (const UsageError& error) {
        // The keys' own reasons name the flag already.
        const std::string why = error.what();
        // A reason that already starts with the subject and ": " is rethrown as it is; any other
        // reason goes to refuse_usage along with the subject.
        if (why.compare(0, subject.size() + 2, subject + ": ") == 0) {
            throw;
        }
        refuse_usage(subject, why);
    }
    // The row is marked as given, by its id, only after everything has succeeded.
    changed.given.set(static_cast<std::size_t>(row.id));
    settings = std::move(changed);
}

void assign_page_value(const Parameter& row, Settings& settings, const std::string& text) {
    // A page word such as "on" is assigned as its number's text ("1"); any other text is assigned
    // as it is, so a number typed directly also works.
    for (const NamedValue& named : row.words) {
        if (text == named.word) {
            assign_parameter(row, settings, std::to_string(named.value), row.name);
            return;
        }
    }
    assign_parameter(row, settings, text, row.name);
}

std::string value_problem(const Parameter& row, const std::string& text) {
    // Trying the value on fresh default settings tells whether it would be accepted, without
    // touching any real settings.
    Settings scratch;
    try {
        // The flag is the subject, so every refusal starts "--flag: ".
        assign_parameter(row, scratch, text, row.flag);
    } catch (const UsageError& error) {
        // CLI11 puts the flag in front of the reason itself.
        const std::string why = error.what();
        const std::string prefix = std::string(row.flag) + ": ";
        // "--fps: REASON" is returned as "REASON"; a reason without the prefix is returned whole.
        return why.compare(0, prefix.size(), prefix) == 0 ? why.substr(prefix.size()) : why;
    }
    return "";
}

Settings settings_at_frame(const Settings& settings, int frame) {
    Settings at_frame = settings;
    // Keys are cleared on the copy so that the result holds only plain values, and each keyed
    // row's value at the frame is then written over its constant.
    at_frame.keys.clear();
    for (const auto& [id, keyed] : settings.keys) {
        put_components(parameter(id), at_frame, keyed.at(frame));
    }
    return at_frame;
}

std::string help_examples() {
    return "Examples:\n"
           "  kelmora-render --out fisheye.png\n"
           "  kelmora-render --width 1920 --height 1080 --fit circle --out wide.jpg\n"
           "  kelmora-render --scene model.glb --compare --out sheet.png\n"
           "  kelmora-render --sweep-amount 0:1:5 --width 320 --height 240 --out sweep.png\n"
           "  kelmora-render --region 0,0,320,480 --out left.exr (one per farm job), then\n"
           "  kelmora-render --merge --out frame.exr left.exr right.exr\n"
           "  kelmora-render --serve --width 640 --height 360 (then open the address it prints)\n"
           "  kelmora-render --width 1920 --height 1080 --stmap lens.exr\n"
           "  kelmora-render --warp photo.jpg --out photo-lens.jpg\n";
}

float real_value(const Parameter& row, const Settings& settings) {
    // Only for rows of real kind; for any other kind value_of throws.
    return value_of<float>(row, settings);
}

std::string parameter_text(const Parameter& row, const Settings& settings) {
    switch (row.kind) {
    case ValueKind::real:
        return exact_text(value_of<float>(row, settings));
    case ValueKind::whole:
        return std::to_string(value_of<int>(row, settings));
    case ValueKind::text:
        return value_of<std::string>(row, settings);
    case ValueKind::vector:
        return vector_text(value_of<Vec3>(row, settings));
    case ValueKind::choice:
        // A ChoiceField has no member reference, so its text comes from its getter.
        return std::get<ChoiceField>(row.field).get(settings);
    case ValueKind::sweep: {
        const AmountSweep& sweep = value_of<AmountSweep>(row, settings);
        return exact_text(sweep.from) + ":" + exact_text(sweep.to) + ":" +
               std::to_string(sweep.count);
    }
    case ValueKind::toggle:
        break;
    }
    // A toggle with a recorded value always gives that text, so --compare gives "the pinhole
    // beside the lens"; any other toggle gives on or off.
    return row.recorded_value != nullptr ? row.recorded_value
                                         : (value_of<bool>(row, settings) ? "on" : "off");
}

std::string page_text(const Parameter& row, const Settings& settings) {
    const std::string text = parameter_text(row, settings);
    // The reverse of assign_page_value: clip's 1 shows as "on" and 0 as "off", and any other
    // number, such as 2, shows as its digits.
    for (const NamedValue& named : row.words) {
        if (text == std::to_string(named.value)) {
            return named.word;
        }
    }
    return text;
}

} // namespace krender
