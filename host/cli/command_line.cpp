#include "cli/command_line.h"

#include "cli/help_format.h"
#include "cli/text_values.h"
#include "common/numbers.h"
#include "common/text.h"
#include "image/output_file.h"
#include "plugin/lens_plugin.h"
#include "scene/scene_file.h"

#include <CLI/CLI.hpp>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace krender {

namespace {

const int largest_side = largest_image_side;
const int most_samples = 65536;
const int most_threads = 256;
const int largest_ray_group = 64;

std::string format_vec3(Vec3 v) {
    std::ostringstream text;
    text << v.x << ',' << v.y << ',' << v.z;
    return text.str();
}

// CLI11's own messages call any bad value "not in range"; say what is wrong.
CLI::Validator whole_number(int low, int high) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            long value = 0;
            if (!parse_whole(text, LONG_MIN, LONG_MAX, value)) {
                return "'" + text + "' is not a whole number";
            }
            if (value < low || value > high) {
                return "'" + text + "' is out of range (" + range + ")";
            }
            return "";
        },
        "");
}

const CLI::Validator real_number(
    [](std::string& text) -> std::string {
        float value = 0.0f;
        return parse_float(text, value) ? "" : "'" + text + "' is not a number";
    },
    "");

// A number within low..high, said in those words when it is not.
CLI::Validator real_in_range(float low, float high) {
    std::ostringstream range;
    range << low << " to " << high;
    return CLI::Validator(
        [low, high, range = range.str()](std::string& text) -> std::string {
            float value = 0.0f;
            if (!parse_float(text, value)) {
                return "'" + text + "' is not a number";
            }
            return value >= low && value <= high ? ""
                                                 : "'" + text + "' is out of range (" + range + ")";
        },
        "");
}

// Every extension Assimp reads, as the help lists them.
std::string scene_formats_text() {
    std::string text;
    for (const std::string& extension : scene_file_extensions()) {
        text += (text.empty() ? "." : ", .") + extension;
    }
    return text;
}

// CLI11's own set check, without the set repeated after the value's name.
CLI::Validator one_of(std::vector<std::string> names) {
    CLI::Validator check = CLI::IsMember(std::move(names));
    check.description("");
    return check;
}

// --bind takes an address, not a name a resolver could turn into another.
const CLI::Validator numeric_address(
    [](std::string& text) -> std::string {
        in6_addr parsed{};
        const bool address = inet_pton(AF_INET, text.c_str(), &parsed) == 1 ||
                             inet_pton(AF_INET6, text.c_str(), &parsed) == 1;
        return address ? "" : "'" + text + "' is not an IPv4 or IPv6 address";
    },
    "");

int core_count() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, most_threads));
}

// The flags whose values the parser reads into text first.
struct VectorFlags {
    std::string eye, look_at, up;
};
struct JobFlags {
    std::string region_text, sweep;
    CLI::Option* region = nullptr;
    CLI::Option* merge = nullptr;
};
struct LensFlags {
    bool no_clip = false;
    std::string fit = "ellipse";
};
struct OutputFlags {
    std::string depth;
};

const int most_sweep_panels = 64;

// CLI11 takes an option's group from the app's default for the options
// added after it is set.
void in_group(CLI::App& app, const char* group) {
    app.option_defaults()->group(group);
}

void add_lens_flags(CLI::App& app, Request& request, LensFlags& flags) {
    in_group(app, "Lens");
    app.add_option("--plugin", request.plugin,
                   "Lens-shader plug-in to load (default: kelmora.so beside this program)")
        ->default_str("")
        ->type_name("FILE");
    app.add_option("--shader", request.shader,
                   "Shader to call; the plug-in must export NAME and NAME_version, version 1")
        ->type_name("NAME");
    app.add_flag("--no-lens", request.no_lens,
                 "Render the plain pinhole through the same camera; loads no plug-in");
    kelmora_params& lens = request.lens;
    app.add_option("--amount", lens.amount, "Bending: 0 none, 1 full; not clamped")
        ->check(real_number);
    app.add_option("--scale-x", lens.scale_x, "Multiplier on the bent ray's x")->check(real_number);
    app.add_option("--scale-y", lens.scale_y, "Multiplier on the bent ray's y")->check(real_number);
    app.add_option("--scale-z", lens.scale_z, "Multiplier on the bent ray's depth")
        ->check(real_number);
    auto* clip = app.add_flag("--clip", "Black out rays whose bend factor reaches 1, outside the "
                                        "edge --fit sets (sends clip_outside = 1; the default)");
    auto* no_clip_flag =
        app.add_flag("--no-clip", flags.no_clip, "Trace every ray (sends clip_outside = 0)");
    auto* clip_value = app.add_option("--clip-value", lens.clip_outside,
                                      "Sends N as clip_outside as is; only 1 clips")
                           ->check(whole_number(INT32_MIN, INT32_MAX));
    clip->excludes(no_clip_flag)->excludes(clip_value);
    no_clip_flag->excludes(clip_value);
    app.add_option("--fit", flags.fit,
                   "The image's edge for the lens: ellipse, the ellipse inscribed in the frame; "
                   "circle, the circle inscribed in it (the same for square frames)")
        ->check(one_of({"ellipse", "circle"}))
        ->type_name("ellipse|circle");
}

void add_camera_flags(CLI::App& app, Request& request, VectorFlags& vectors) {
    in_group(app, "Camera");
    app.add_option("--eye", vectors.eye, "Camera position")->type_name("X,Y,Z");
    app.add_option("--look-at", vectors.look_at, "Point the camera looks at")->type_name("X,Y,Z");
    app.add_option("--up", vectors.up, "Camera's up direction")->type_name("X,Y,Z");
    app.add_option("--focal", request.camera.focal, "Distance from the eye to the image plane")
        ->check(real_number);
    app.add_option("--aperture", request.camera.aperture,
                   "Width of the image plane at the focal distance (sets the field of view); "
                   "the height is width over the image's aspect ratio")
        ->check(real_number);
}

void add_image_flags(CLI::App& app, Request& request) {
    in_group(app, "Image");
    app.add_option("--width", request.width,
                   "Image width in pixels, 1 to " + std::to_string(largest_side))
        ->check(whole_number(1, largest_side));
    app.add_option("--height", request.height,
                   "Image height in pixels, 1 to " + std::to_string(largest_side))
        ->check(whole_number(1, largest_side));
    app.add_option("--spp", request.samples_per_pixel,
                   "Eye rays per pixel, stratified, 1 to " + std::to_string(most_samples) +
                       "; 1 shoots through the pixel centre")
        ->check(whole_number(1, most_samples));
    app.add_option("--threads", request.threads,
                   "Render threads (default: every core). The image is the same for any count")
        ->check(whole_number(1, most_threads))
        ->default_str("");
    app.add_option("--ray-group", request.ray_group,
                   "Eye rays traced together on each thread, 1 to " +
                       std::to_string(largest_ray_group) +
                       "; 1 traces each ray on its own. The image is the same for any size")
        ->check(whole_number(1, largest_ray_group));
    app.add_option("--scene", request.scene,
                   "Scene file to render instead of the built-in scene, in any format Assimp "
                   "reads, told by its content (" +
                       scene_formats_text() +
                       "). Without --eye and --look-at the camera frames the whole scene")
        ->type_name("FILE");
    app.add_option("--scene-memory", request.scene_memory_gib,
                   "Address space the scene file may take while it is read, in GiB")
        ->check(real_in_range(0.25f, 1024.0f))
        ->type_name("GIB");
    app.add_option("--scene-time", request.scene_seconds,
                   "CPU and wall time reading the scene file may take, in seconds")
        ->check(real_in_range(0.1f, 86400.0f))
        ->type_name("SECONDS");
}

void add_output_flags(CLI::App& app, Request& request, OutputFlags& flags) {
    in_group(app, "Output");
    app.add_option("--out", request.out,
                   "Output image: .png (sRGB), .exr (linear), .tif (sRGB, or linear for float) "
                   "or .jpg (sRGB, over black: no alpha)")
        ->type_name("FILE");
    auto* depth = app.add_option("--depth", flags.depth,
                                 "Channels in the file: 8 or 16 (.png, .tif), half or float "
                                 "(.exr, float also .tif); default 8, half for .exr")
                      ->check(one_of({"8", "16", "half", "float"}))
                      ->type_name("8|16|half|float");
    app.add_flag("--exr-float", request.exr_float, "Write 32-bit float channels to an .exr")
        ->excludes(depth);
    app.add_option("--jpeg-quality", request.output.jpeg_quality, "Quality of a .jpg, 1 to 100")
        ->check(whole_number(1, 100))
        ->default_str("");
    app.add_flag("--quiet", request.quiet, "No progress on standard error");
}

void add_farm_flags(CLI::App& app, Request& request, JobFlags& job) {
    in_group(app, "Farm");
    job.region = app.add_option("--region", job.region_text,
                                "Render and write only this part of the frame, in pixels; the "
                                "ends are exclusive. .png or .exr only. See --merge")
                     ->type_name("X0,Y0,X1,Y1");
    job.merge = app.add_flag("--merge", request.merge,
                             "Instead of rendering, assemble the region images given as "
                             "arguments into the whole frame at --out");
    // Shown in the usage line, not as an option.
    app.add_option("pieces", request.pieces, "Region images for --merge")->group("");
}

void add_preview_flags(CLI::App& app, Request& request, JobFlags& job) {
    in_group(app, "Preview");
    auto* compare =
        app.add_flag("--compare", request.compare,
                     "Write the pinhole and the lens side by side, labelled, in one image");
    auto* sweep = app.add_option("--sweep-amount", job.sweep,
                                 "Write a labelled contact sheet of COUNT renders with amount "
                                 "from FROM to TO")
                      ->type_name("FROM:TO:COUNT");
    compare->excludes(sweep);
    job.region->excludes(compare)->excludes(sweep);
    for (const char* render_only :
         {"--scene", "--scene-memory", "--scene-time", "--region", "--compare", "--sweep-amount",
          "--exr-float", "--depth", "--jpeg-quality", "--no-lens", "--fit"}) {
        job.merge->excludes(render_only);
    }
}

void add_serve_flags(CLI::App& app, Request& request) {
    in_group(app, "Live preview");
    auto* serve = app.add_flag("--serve", request.serve,
                               "Instead of writing an image, serve a page that tunes the lens live "
                               "in a web browser, at the address printed; Ctrl-C stops it");
    app.add_option("--port", request.port, "Port --serve listens on; 0 picks any free one")
        ->check(whole_number(0, 65535))
        ->needs(serve);
    app.add_option("--bind", request.bind,
                   "Address --serve listens on; any but 127.0.0.1 lets others reach the page")
        ->type_name("ADDR")
        ->check(numeric_address)
        ->needs(serve);
    for (const char* one_frame_only :
         {"--merge", "--compare", "--sweep-amount", "--region", "--no-lens"}) {
        serve->excludes(one_frame_only);
    }
}

void add_general_flags(CLI::App& app, bool& version) {
    in_group(app, "General");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.add_flag("--version", version,
                 "Print kelmora-render's version, and the plug-in's when it loads, and exit");
}

void apply_vector(const std::string& flag, const std::string& text, Vec3& vector) {
    const std::string problem = parse_vec3(text, vector);
    if (!problem.empty()) {
        throw CLI::ValidationError(flag, problem);
    }
}

void apply_vectors(const VectorFlags& vectors, CameraSettings& camera) {
    apply_vector("--eye", vectors.eye, camera.eye);
    apply_vector("--look-at", vectors.look_at, camera.look_at);
    apply_vector("--up", vectors.up, camera.up);
}

void apply_region(const std::string& text, Request& request) {
    request.region = {0, 0, request.width, request.height};
    if (text.empty()) {
        return;
    }
    const std::string problem = parse_region(text, request.width, request.height, request.region);
    if (!problem.empty()) {
        throw CLI::ValidationError("--region", problem);
    }
}

void apply_sweep(const std::string& text, Request& request) {
    if (text.empty()) {
        return;
    }
    const std::string problem = parse_sweep(text, most_sweep_panels, request.sweep);
    if (!problem.empty()) {
        throw CLI::ValidationError("--sweep-amount", problem);
    }
}

std::string refusal_line(const std::string& message) {
    return "kelmora-render: " + one_line(message) + " (see --help)";
}

// The flags into `request`, each value as given; `version` when --version.
void parse_flags(CLI::App& app, int argc, char** argv, Request& request, bool& version) {
    VectorFlags vectors{format_vec3(request.camera.eye), format_vec3(request.camera.look_at),
                        format_vec3(request.camera.up)};
    JobFlags job;
    LensFlags lens;
    OutputFlags output;
    add_lens_flags(app, request, lens);
    add_camera_flags(app, request, vectors);
    add_image_flags(app, request);
    add_output_flags(app, request, output);
    add_farm_flags(app, request, job);
    add_preview_flags(app, request, job);
    add_serve_flags(app, request);
    add_general_flags(app, version);
    app.parse(argc, argv);
    apply_vectors(vectors, request.camera);
    request.eye_given = app.count("--eye") > 0;
    request.look_at_given = app.count("--look-at") > 0;
    apply_region(job.region_text, request);
    apply_sweep(job.sweep, request);
    request.camera.fit = lens.fit == "circle" ? ImageFit::circle : ImageFit::ellipse;
    request.output.depth = channel_depth_named(output.depth);
    if (lens.no_clip) {
        request.lens.clip_outside = 0;
    }
}

const char* const examples =
    "Examples:\n"
    "  kelmora-render --out fisheye.png\n"
    "  kelmora-render --width 1920 --height 1080 --fit circle --out wide.jpg\n"
    "  kelmora-render --scene model.glb --compare --out sheet.png\n"
    "  kelmora-render --sweep-amount 0:1:5 --width 320 --height 240 --out sweep.png\n"
    "  kelmora-render --region 0,0,320,480 --out left.exr (one per farm job), then\n"
    "  kelmora-render --merge --out frame.exr left.exr right.exr\n"
    "  kelmora-render --serve --width 640 --height 360 (then open the address it prints)\n";

} // namespace

ParsedCommandLine parse_command_line(int argc, char** argv) {
    Request request;
    request.threads = core_count();
    request.plugin = default_plugin_path();
    request.port = default_preview_port;
    request.bind = default_preview_address;

    CLI::App app{"Renders a scene (built in, or from a file) through a lens-shader plug-in, "
                 "loaded from its binary as a renderer loads it.",
                 "kelmora-render"};
    // A flag given twice takes its last value, so scripts can append overrides.
    app.option_defaults()->always_capture_default()->multi_option_policy(
        CLI::MultiOptionPolicy::TakeLast);
    app.footer(std::string(examples) +
               "\nThe lens parameters go to the shader as given. Exit status: 0 after writing "
               "the image, 2 for a bad command line, 1 for any other failure (the output file "
               "is then left as it was).");
    app.formatter(std::make_shared<HelpFormatter>());
    ParsedCommandLine parsed;
    try {
        bool version = false;
        parse_flags(app, argc, argv, request, version);
        if (version) {
            parsed.version = VersionQuery{request.plugin, request.shader};
            return parsed;
        }
        parsed.plan = make_plan(request);
    } catch (const CLI::CallForHelp&) {
        parsed.help = app.help();
    } catch (const CLI::ParseError& error) {
        parsed.refusal = refusal_line(error.what());
        parsed.exit_code = 2;
    } catch (const PlanError& error) {
        parsed.refusal = refusal_line(error.what());
        parsed.exit_code = 2;
    }
    return parsed;
}

std::string parse_lens_flags(const std::vector<std::string>& flags, kelmora_params& lens) {
    Request request;
    request.lens = lens;
    LensFlags read;
    CLI::App app{"", "kelmora-render"};
    app.set_help_flag();
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    add_lens_flags(app, request, read);
    std::vector<const char*> arguments{"kelmora-render"};
    for (const std::string& flag : flags) {
        arguments.push_back(flag.c_str());
    }
    try {
        app.parse(static_cast<int>(arguments.size()), arguments.data());
    } catch (const CLI::ParseError& error) {
        return one_line(error.what());
    }
    if (app.count("--clip") > 0) {
        request.lens.clip_outside = 1;
    }
    if (read.no_clip) {
        request.lens.clip_outside = 0;
    }
    lens = request.lens;
    return "";
}

} // namespace krender
