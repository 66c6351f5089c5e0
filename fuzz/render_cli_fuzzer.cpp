// Fuzzes kelmora-render's command line and its scene files, as library
// functions. The first byte picks what the rest is:
//   0  a command line, one argument per NUL-separated piece;
//   1  an .obj file, 2 a .ply, 3 a .gltf, 4 a .glb;
//   5  the material library of a one-triangle OBJ;
//   6 and on, a file named with one of further_scene_extensions (the
//   last: no extension at all, so Assimp goes by content alone).
// A command line must either be refused or give a plan a run can carry out.
// A scene file is read as kelmora-render reads it, in a child process (here
// a forked copy of this one), and must either be refused with
// std::runtime_error or give a scene the tracer can take, which the camera
// can then frame or refuse. A reader that crashes, hangs or runs out of
// memory in the child is a refusal like any other. Nothing is rendered.
// Assimp reads an OBJ's material library from the file system, so a material
// library is written to a file of this process's own in the temporary folder
// while the OBJ loads, and nothing else is written.
#include "camera/camera.h"
#include "camera/framing.h"
#include "cli/command_line.h"
#include "fuzz_check.h"
#include "job/frame_job.h"
#include "scene/default_scene.h"
#include "scene/scene.h"
#include "scene/scene_file.h"
#include "scene/scene_reader.h"
#include "settings/parameters.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

namespace {

using namespace krender;

// Keeps each run short: a command line has a few dozen arguments at most,
// and a scene small enough to load in milliseconds shows every code path.
const std::size_t largest_input = 256 * 1024;
const std::size_t most_arguments = 64;

bool inside(const Region& part, const Region& whole) {
    return !part.empty() && part.x0 >= whole.x0 && part.y0 >= whole.y0 && part.x1 <= whole.x1 &&
           part.y1 <= whole.y1;
}

void check_canvas(const FrameRender& plan) {
    const CanvasLayout& canvas = plan.canvas;
    CHECK(canvas.panels.size() == plan.panels.size());
    const Region& whole = canvas.placement.region;
    CHECK(whole.width() <= largest_image_side && whole.height() <= largest_image_side);
    CHECK(whole.lies_within(canvas.placement.frame_width, canvas.placement.frame_height));
    for (std::size_t i = 0; i < canvas.panels.size(); ++i) {
        const Region& place = canvas.panels[i].pixels;
        CHECK(inside(place, whole));
        CHECK(place.width() == plan.region.width() && place.height() == plan.region.height());
        for (std::size_t j = 0; j < i; ++j) {
            CHECK(!place.overlaps(canvas.panels[j].pixels));
        }
    }
}

void check_render(const FrameRender& plan) {
    CHECK(plan.width >= 1 && plan.width <= largest_image_side);
    CHECK(plan.height >= 1 && plan.height <= largest_image_side);
    CHECK(plan.samples_per_pixel >= 1);
    CHECK(plan.threads >= 1);
    CHECK(inside(plan.region, Region{0, 0, plan.width, plan.height}));
    CHECK(!plan.panels.empty());
    check_canvas(plan);
    bool makes_a_camera = true;
    try {
        check_camera(plan.camera);
    } catch (const std::exception&) {
        makes_a_camera = false;
    }
    CHECK(makes_a_camera);
}

// The frame of the settings resolved on the built-in scene; a scene file is
// not read here, so its view is only checked to be one to frame.
void check_frame(const Settings& settings, int frame, bool in_range) {
    if (!settings.scene.empty()) {
        CHECK(view_of(settings).frame_scene || settings.was_given(ParamId::eye));
        return;
    }
    static const Scene scene = default_scene();
    FrameInputs inputs;
    inputs.scene = &scene;
    check_render(std::get<FrameRender>(render_job(settings, frame, in_range, inputs).pixels));
}

void fuzz_command_line(const char* text, std::size_t size) {
    std::vector<std::string> pieces{"kelmora-render"};
    std::string piece;
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] != '\0') {
            piece += text[i];
            continue;
        }
        pieces.push_back(piece);
        piece.clear();
    }
    pieces.push_back(piece);
    if (pieces.size() > most_arguments) {
        return;
    }
    std::vector<char*> argv;
    for (std::string& argument : pieces) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const ParsedCommandLine parsed =
        parse_command_line(static_cast<int>(pieces.size()), argv.data());
    if (!parsed.plan) {
        CHECK(parsed.exit_code == 0 || parsed.exit_code == 2);
        CHECK(parsed.refusal.find('\n') == std::string::npos);
        return;
    }
    if (const auto* merge = std::get_if<MergeRun>(&*parsed.plan)) {
        CHECK(!merge->pieces.empty());
    } else if (const auto* serve = std::get_if<ServeRun>(&*parsed.plan)) {
        CHECK(serve->port >= 0 && serve->port <= 65535 && !serve->bind.empty());
        CHECK(!serve->settings.no_lens && !serve->settings.compare);
        check_frame(serve->settings, 1, false);
    } else if (const auto* render = std::get_if<RenderRun>(&*parsed.plan)) {
        const FrameSeries& frames = render->frames;
        CHECK(!frames.range || frames.range->count() >= 1);
        check_frame(render->settings, frames.range ? frames.range->first : 1,
                    frames.range.has_value());
    } else if (const auto* maps = std::get_if<MapRun>(&*parsed.plan)) {
        CHECK(!maps->settings.stmap.empty() || !maps->settings.stmap_inverse.empty());
    } else if (const auto* warp = std::get_if<WarpRun>(&*parsed.plan)) {
        CHECK(!warp->settings.warp.empty() && !warp->settings.out.empty());
    }
}

void check_mesh(const Scene& scene, const Mesh& mesh) {
    CHECK(mesh.material < scene.materials.size());
    CHECK(!mesh.indices.empty() && mesh.indices.size() % 3 == 0);
    for (std::uint32_t index : mesh.indices) {
        CHECK(index < mesh.positions.size());
    }
    for (const Vec3& position : mesh.positions) {
        CHECK(is_finite(position));
    }
    CHECK(mesh.normals.empty() || mesh.normals.size() == mesh.positions.size());
    for (const Vec3& normal : mesh.normals) {
        CHECK(std::fabs(length(normal) - 1.0f) < 1e-3f);
    }
}

// What kelmora-render does with a scene file and no view of its own.
void frame_scene(const Scene& scene) {
    CameraSettings framed;
    try {
        framed = place_camera(GivenView{CameraSettings{}, true, false, false}, scene, 640, 480);
    } catch (const std::runtime_error&) {
        return; // refused, as a scene that leaves no view should be
    }
    const Camera camera(framed, 640, 480);
    CHECK(is_finite(camera.eye()) && is_finite(camera.eye_direction(320.0f, 240.0f)));
}

void fuzz_scene(const std::uint8_t* data, std::size_t size, const char* extension) {
    Scene scene;
    try {
        SceneReaderLimits limits;
        limits.seconds = 10.0;
        const std::string name = "fuzz input";
        scene = read_scene_in_fork(name, limits,
                                   [&] { return load_scene_bytes(data, size, extension, name); });
    } catch (const std::runtime_error&) {
        return; // refused, as a bad file should be
    }
    CHECK(!scene.meshes.empty() && !scene.materials.empty());
    for (const Mesh& mesh : scene.meshes) {
        check_mesh(scene, mesh);
    }
    frame_scene(scene);
}

// The file a material library is written to while its OBJ loads.
std::string material_library_path() {
    return (std::filesystem::temp_directory_path() /
            ("kelmora-fuzz-" + std::to_string(getpid()) + ".mtl"))
        .string();
}

void fuzz_material_library(const std::uint8_t* data, std::size_t size) {
    const std::string path = material_library_path();
    {
        std::ofstream library(path, std::ios::binary | std::ios::trunc);
        library.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        CHECK(library.good());
    }
    const std::string obj = "mtllib " + path + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n";
    fuzz_scene(reinterpret_cast<const std::uint8_t*>(obj.data()), obj.size(), ".obj");
    std::remove(path.c_str());
}

} // namespace

// Assimp (the system's library, not instrumented) leaks a few blocks when its
// PLY importer gives up on a malformed header: the allocations are its own,
// made and lost inside ReadFileFromMemory, and the Importer that owns
// everything else here lives on the stack. kelmora-render refuses such a file
// and exits, so nothing piles up; only leaks allocated from inside Assimp are
// ignored, and a leak from this program's own code is still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libassimp.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > largest_input) {
        return 0;
    }
    const char* scene_extensions[] = {".obj", ".ply", ".gltf", ".glb"};
    const char* further_scene_extensions[] = {".stl", ".off",   ".dae", ".fbx", ".3ds", ".x",
                                              ".amf", ".x3d",   ".ase", ".ac",  ".lwo", ".ms3d",
                                              ".md2", ".blend", ".3mf", ".nff", ".ifc", ""};
    const unsigned further = sizeof further_scene_extensions / sizeof *further_scene_extensions;
    const unsigned kind = data[0] % (6u + further);
    if (kind == 5) {
        fuzz_material_library(data + 1, size - 1);
    } else if (kind == 0) {
        fuzz_command_line(reinterpret_cast<const char*>(data + 1), size - 1);
    } else if (kind < 5) {
        fuzz_scene(data + 1, size - 1, scene_extensions[kind - 1]);
    } else {
        fuzz_scene(data + 1, size - 1, further_scene_extensions[kind - 6]);
    }
    return 0;
}
