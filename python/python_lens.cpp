/*
 * Binds kelmora.Lens: a PythonLens holds the loaded shader and lens settings, checked once when
 * made, and each method turns its arguments into krender::Settings as kelmora-render's parameter
 * table would, then calls the lens_calls functions with the GIL released. Overscan and density,
 * numbers or 'auto', reach assign_parameter as text, so the command line's rules apply to them. A
 * plate is found first, then the map, warp or bent rays are made from it, and results come back as
 * numpy arrays that own their data. python_words turns flag names in error messages into keyword
 * names.
 */
#include "python_lens.h"

#include "lens_calls.h"
#include "module_plugin.h"
#include "numpy_arrays.h"

#include "common/errors.h"
#include "job/frame_job.h"
#include "lens_map/plate_warp.h"
#include "settings/parameters.h"
#include "settings/settings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace py = pybind11;
using namespace pybind11::literals;

namespace kpython {

using krender::ParamId;

namespace {

// Default settings give the keyword defaults for aperture, focal, the lens parameters, fit and
// bend's aspect.
const krender::Settings defaults{};

const char* name_of(ParamId id) {
    return krender::parameter(id).name;
}

// The plug-in and the lens settings a kelmora.Lens holds, fixed when made.
struct PythonLens {
    kelmora_shader_fn shader = nullptr;
    krender::Settings settings; // its lens and fit; the rest the defaults
    std::string plugin;

    // Pairs the shader with the lens parameters, as the lens_calls functions take them.
    krender::LensCall call() const { return {shader, settings.lens}; }
};

// The lens's settings with a camera of these optics (kelmora-render's
// default view), checked.
krender::Settings with_optics(const PythonLens& lens, double aperture, double focal) {
    // check_camera runs once both optics are set, refusing a bad camera before any work starts.
    krender::Settings settings = lens.settings;
    settings.camera.aperture = static_cast<float>(aperture);
    settings.camera.focal = static_cast<float>(focal);
    krender::check_camera(settings.camera);
    return settings;
}

// An overscan or density as the parameter table reads it: a number, or "auto".
void assign_factor(ParamId id, krender::Settings& settings, const py::object& factor) {
    // bool is tested first because Python's True and False are also ints and would otherwise pass
    // as 1 and 0. Numbers go through their repr, so 1.5 reaches the parameter table as the text
    // '1.5', the same as a flag value; strings such as 'auto' pass as given.
    if (py::isinstance<py::bool_>(factor) ||
        !(py::isinstance<py::float_>(factor) || py::isinstance<py::int_>(factor) ||
          py::isinstance<py::str>(factor))) {
        throw py::type_error(std::string(name_of(id)) + " must be a number or 'auto'");
    }
    const std::string text = py::isinstance<py::str>(factor) ? factor.cast<std::string>()
                                                             : py::repr(factor).cast<std::string>();
    const krender::Parameter& row = krender::parameter(id);
    krender::assign_parameter(row, settings, text, row.name);
}

// The settings of a width x height frame through the lens with these optics
// and plate factors, as kelmora-render's flags give them.
krender::Settings frame_settings(const PythonLens& lens, int width, int height, double aperture,
                                 double focal, const py::object& overscan,
                                 const py::object& density) {
    // Sides are checked before anything else is built from them.
    check_side(width, "width");
    check_side(height, "height");
    krender::Settings settings = with_optics(lens, aperture, focal);
    settings.width = width;
    settings.height = height;
    settings.threads = 0;
    assign_factor(ParamId::overscan, settings, overscan);
    assign_factor(ParamId::plate_density, settings, density);
    return settings;
}

// The plate the settings make, auto factors asked of the plug-in.
krender::PlateGeometry plate_of(const PythonLens& lens, const krender::Settings& settings) {
    krender::FrameInputs inputs;
    inputs.shader = lens.shader;
    // The GIL is released while the plate is computed; inputs carries only the shader, its other
    // fields left at their defaults.
    py::gil_scoped_release released;
    return krender::plate_of(settings, inputs);
}

float finite_real(ParamId id, double value) {
    // Narrowed to float before the test, so a double too large for float, such as 1e300, becomes
    // infinite and is refused along with NaN and infinity.
    const auto single = static_cast<float>(value);
    if (!std::isfinite(single)) {
        krender::refuse_usage(name_of(id), "must be a finite number");
    }
    return single;
}

// True and False send 1 and 0; a whole number is sent as it is.
int32_t clip_value(const py::object& clip) {
    // Tested before int_, since a Python bool is also an int.
    if (py::isinstance<py::bool_>(clip)) {
        return clip.cast<bool>() ? 1 : 0;
    }
    if (!py::isinstance<py::int_>(clip)) {
        throw py::type_error("clip must be True, False or a whole number");
    }
    // Any whole number outside the int32 range, such as 2**31, is refused rather than cut down.
    const long long value = clip.cast<long long>();
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        krender::refuse_usage("clip", "must fit in 32 bits");
    }
    return static_cast<int32_t>(value);
}

PythonLens make_lens(double amount, double scale_x, double scale_y, double scale_z,
                     const py::object& clip, const std::string& fit, const py::object& plugin) {
    PythonLens lens;
    kelmora_params& params = lens.settings.lens;
    params.amount = finite_real(ParamId::amount, amount);
    params.scale_x = finite_real(ParamId::scale_x, scale_x);
    params.scale_y = finite_real(ParamId::scale_y, scale_y);
    params.scale_z = finite_real(ParamId::scale_z, scale_z);
    params.clip_outside = clip_value(clip);
    const krender::Parameter& fit_row = krender::parameter(ParamId::fit);
    krender::assign_parameter(fit_row, lens.settings, fit, fit_row.name);
    // os.fspath accepts a str or a path-like object such as pathlib.Path; None picks the plug-in
    // beside the module.
    lens.plugin = plugin.is_none()
                      ? default_plugin_path()
                      : py::module_::import("os").attr("fspath")(plugin).cast<std::string>();
    // A load failure becomes OSError with flag names rewritten; other exceptions pass through as
    // they are.
    try {
        lens.shader = load_shader(lens.plugin);
    } catch (const std::runtime_error& failed) {
        PyErr_SetString(PyExc_OSError, python_words(failed.what()).c_str());
        throw py::error_already_set();
    }
    return lens;
}

// The map's rgba values move into a (height, width, 4) array with no copy.
py::array map_array(krender::StMap&& map) {
    const py::ssize_t height = map.height;
    const py::ssize_t width = map.width;
    return owned_array(std::move(map.rgba), {height, width, 4});
}

py::array stmap(const PythonLens& lens, int width, int height, double aperture, double focal,
                const py::object& overscan, const py::object& density, bool inverse) {
    const krender::Settings settings =
        frame_settings(lens, width, height, aperture, focal, overscan, density);
    // plate_of releases the GIL itself, so only the map call needs its own released block here.
    const krender::PlateGeometry plate = plate_of(lens, settings);
    krender::StMap map;
    {
        py::gil_scoped_release released;
        map = lens_map(lens.call(), settings.camera, width, height, plate, inverse);
    }
    // The GIL is held again once `released` leaves its block, as making the numpy array needs it.
    return map_array(std::move(map));
}

py::dict plate(const PythonLens& lens, int width, int height, double aperture, double focal,
               const py::object& overscan, const py::object& density) {
    const krender::Settings settings =
        frame_settings(lens, width, height, aperture, focal, overscan, density);
    const krender::PlateGeometry plate = plate_of(lens, settings);
    // Keys for overscan and density use the parameter names, so they match the keywords that set
    // them.
    return py::dict(py::arg(name_of(ParamId::overscan)) = plate.overscan,
                    py::arg(name_of(ParamId::plate_density)) = plate.density,
                    "width"_a = plate.width, "height"_a = plate.height,
                    "aperture"_a = plate.aperture, "focal"_a = plate.focal,
                    "covered"_a = plate.covered);
}

// An (H, W, C) image of floats, checked.
FloatArray image_array(const py::handle& image) {
    // An image of shape (1080, 1920, 3) passes; (1080, 1920) fails the dimension test, and (1080,
    // 1920, 0) the channel test.
    FloatArray array = float_array(image, "image");
    if (array.ndim() != 3) {
        krender::refuse_usage("image",
                              "must have three dimensions (height, width, channels), not " +
                                  std::to_string(array.ndim()));
    }
    const py::ssize_t channels = array.shape(2);
    if (channels < 1 || channels > 64) {
        krender::refuse_usage("image",
                              "must have 1 to 64 channels, not " + std::to_string(channels));
    }
    for (const int axis : {0, 1}) {
        if (array.shape(axis) < 1 || array.shape(axis) > krender::largest_image_side) {
            krender::refuse_usage("image", "must be 1 to " +
                                               std::to_string(krender::largest_image_side) +
                                               " pixels on each side");
        }
    }
    return array;
}

// None is passed on as 0; only a given side below 1 is refused here.
int side_asked(const std::optional<int>& side) {
    if (side && *side < 1) {
        krender::refuse_usage("size", "width and height must be at least 1 pixel");
    }
    return side.value_or(0);
}

// numpy's shape is (rows, columns, channels), so width is axis 1 and height axis 0.
ImageView image_view(const FloatArray& image) {
    return {static_cast<int>(image.shape(1)), static_cast<int>(image.shape(0)),
            static_cast<int>(image.shape(2)), image.data()};
}

py::array warped_array(FloatImage&& warped) {
    return owned_array(std::move(warped.values), {warped.height, warped.width, warped.channels});
}

py::array warp(const PythonLens& lens, const py::handle& image, double aperture, double focal,
               std::optional<int> width, std::optional<int> height, const py::object& overscan,
               const py::object& density) {
    // `pixels` stays alive for the whole call because `view` borrows its data.
    const FloatArray pixels = image_array(image);
    const ImageView view = image_view(pixels);
    const krender::Settings sized =
        frame_settings(lens, view.width, view.height, aperture, focal, overscan, density);
    // The plate is first found for the image's own size, which resolves any 'auto' factors once;
    // the lens image size comes from that plate, and the plate is then rebuilt at the lens image
    // size with the factors it found.
    const krender::PlateGeometry found = plate_of(lens, sized);
    const krender::PlateSize size = krender::lens_image_size(
        side_asked(width), side_asked(height), krender::frame_side_of_plate(view.width, found),
        krender::frame_side_of_plate(view.height, found), "the image");
    const krender::PlateGeometry plate = krender::plate_geometry(
        found.overscan, found.density, sized.camera, size.width, size.height);
    // The acquire nests inside the release, so the warp runs without the GIL and the result array
    // is made with it held.
    py::gil_scoped_release released;
    FloatImage warped =
        warp_image(view, lens.call(), sized.camera, size.width, size.height, plate, false);
    py::gil_scoped_acquire acquired;
    return warped_array(std::move(warped));
}

py::array unwarp(const PythonLens& lens, const py::handle& image, double aperture, double focal,
                 std::optional<int> width, std::optional<int> height, const py::object& overscan,
                 const py::object& density) {
    const FloatArray pixels = image_array(image);
    const ImageView view = image_view(pixels);
    // Unlike warp, the lens image size comes straight from the image, and the plate is found for
    // that size.
    const krender::PlateSize size = krender::lens_image_size(side_asked(width), side_asked(height),
                                                             view.width, view.height, "the image");
    const krender::Settings settings =
        frame_settings(lens, size.width, size.height, aperture, focal, overscan, density);
    const krender::PlateGeometry plate = plate_of(lens, settings);
    py::gil_scoped_release released;
    FloatImage plate_image =
        warp_image(view, lens.call(), settings.camera, size.width, size.height, plate, true);
    py::gil_scoped_acquire acquired;
    return warped_array(std::move(plate_image));
}

py::tuple bend(const PythonLens& lens, const py::handle& directions, double aperture, double focal,
               double aspect) {
    const FloatArray rays = float_array(directions, "directions");
    // Any leading shape is allowed, as long as the last axis holds x, y and z.
    if (rays.ndim() < 1 || rays.shape(rays.ndim() - 1) != 3) {
        krender::refuse_usage("directions", "must have a last dimension of 3 (x, y, z)");
    }
    const float frame_aspect = static_cast<float>(aspect);
    // Negated comparison, so NaN, which fails every comparison, is refused too.
    if (!(frame_aspect > 0.0f) || !std::isfinite(frame_aspect)) {
        krender::refuse_usage("aspect", "must be a positive finite number");
    }
    const krender::CameraSettings camera = with_optics(lens, aperture, focal).camera;
    // bent takes the input's shape and traced drops its last axis, so count is the product of the
    // leading axes: (480, 640, 3) gives 307200 rays and a (480, 640) flag array, and a lone (3,)
    // gives a 0-d flag array and one ray.
    std::vector<py::ssize_t> shape(rays.shape(), rays.shape() + rays.ndim());
    FloatArray bent(shape);
    shape.pop_back();
    py::array_t<bool> traced(shape);
    const auto count = static_cast<std::size_t>(traced.size());
    float* bent_values = bent.mutable_data();
    bool* traced_flags = traced.mutable_data();
    {
        py::gil_scoped_release released;
        bend_directions(lens.call(), camera, frame_aspect, rays.data(), count, bent_values,
                        traced_flags);
    }
    return py::make_tuple(bent, traced);
}

std::string fit_word(const PythonLens& lens) {
    return krender::parameter_text(krender::parameter(ParamId::fit), lens.settings);
}

// Each value goes through Python's repr, so the text reads as a call that would rebuild the lens.
std::string lens_repr(const PythonLens& lens) {
    const kelmora_params& params = lens.settings.lens;
    const py::str text = py::str("kelmora.Lens(amount={!r}, scale_x={!r}, scale_y={!r}, "
                                 "scale_z={!r}, clip={!r}, fit={!r})")
                             .format(params.amount, params.scale_x, params.scale_y, params.scale_z,
                                     params.clip_outside, fit_word(lens));
    return text.cast<std::string>();
}

} // namespace

// Rewrites each kelmora-render flag in a message into the module's keyword name for it, every
// occurrence, so errors raised by the shared settings code name Python arguments.
std::string python_words(const std::string& message) {
    std::vector<const krender::Parameter*> rows;
    for (const krender::Parameter& row : krender::parameters()) {
        rows.push_back(&row);
    }
    // Longer flags first, so that --scale-x is not read as --scale.
    std::sort(rows.begin(), rows.end(),
              [](const krender::Parameter* a, const krender::Parameter* b) {
                  return std::string(a->flag).size() > std::string(b->flag).size();
              });
    std::string words = message;
    for (const krender::Parameter* row : rows) {
        const std::string flag = row->flag;
        for (std::size_t at = words.find(flag); at != std::string::npos;
             at = words.find(flag, at)) {
            words.replace(at, flag.size(), row->name);
        }
    }
    return words;
}

namespace {

// stmap, warp and unwarp default these to 1.0, while plate defaults them to 'auto'.
py::arg_v overscan_arg() {
    return py::arg(name_of(ParamId::overscan)) = py::float_(1.0);
}

py::arg_v density_arg() {
    return py::arg(name_of(ParamId::plate_density)) = py::float_(1.0);
}

} // namespace

// Keyword defaults are read from default Settings, so they follow kelmora-render's; clip defaults
// to True only when the default clip_outside is 1, and bend's aspect is the default width over
// height.
void bind_lens(py::module_& module) {
    const float aperture = defaults.camera.aperture;
    const float focal = defaults.camera.focal;
    const kelmora_params& lens = defaults.lens;
    py::class_<PythonLens>(module, "Lens", "The kelmora lens: the plug-in and its parameters.")
        .def(py::init(&make_lens), py::arg(name_of(ParamId::amount)) = lens.amount,
             py::arg(name_of(ParamId::scale_x)) = lens.scale_x,
             py::arg(name_of(ParamId::scale_y)) = lens.scale_y,
             py::arg(name_of(ParamId::scale_z)) = lens.scale_z,
             py::arg(name_of(ParamId::clip)) = py::bool_(lens.clip_outside == 1),
             py::arg(name_of(ParamId::fit)) =
                 krender::parameter_text(krender::parameter(ParamId::fit), defaults),
             py::arg(name_of(ParamId::plugin)) = py::none())
        .def_property_readonly("amount", [](const PythonLens& l) { return l.settings.lens.amount; })
        .def_property_readonly("scale_x",
                               [](const PythonLens& l) { return l.settings.lens.scale_x; })
        .def_property_readonly("scale_y",
                               [](const PythonLens& l) { return l.settings.lens.scale_y; })
        .def_property_readonly("scale_z",
                               [](const PythonLens& l) { return l.settings.lens.scale_z; })
        .def_property_readonly("clip",
                               [](const PythonLens& l) { return l.settings.lens.clip_outside; })
        .def_property_readonly("fit", &fit_word)
        .def_property_readonly("plugin", [](const PythonLens& l) { return l.plugin; })
        .def("__repr__", &lens_repr)
        .def("stmap", &stmap, py::arg("width"), py::arg("height"), py::kw_only(),
             py::arg(name_of(ParamId::aperture)) = aperture,
             py::arg(name_of(ParamId::focal)) = focal, overscan_arg(), density_arg(),
             py::arg("inverse") = false,
             "The forward (lens pixel -> plate) or inverse (plate pixel -> lens) STMap of a "
             "width x height frame: float32 (rows, columns, 4), R = s, G = t, B = 0, A the "
             "coverage; the first row the top. As kelmora-render --stmap writes it.")
        .def("plate", &plate, py::arg("width"), py::arg("height"), py::kw_only(),
             py::arg(name_of(ParamId::aperture)) = aperture,
             py::arg(name_of(ParamId::focal)) = focal, py::arg(name_of(ParamId::overscan)) = "auto",
             py::arg(name_of(ParamId::plate_density)) = "auto",
             "The plate a width x height frame looks into: its overscan, density, size in "
             "pixels, aperture and focal, and the share of the lens image it covers.")
        .def("warp", &warp, py::arg("image"), py::kw_only(),
             py::arg(name_of(ParamId::aperture)) = aperture,
             py::arg(name_of(ParamId::focal)) = focal, py::arg("width") = py::none(),
             py::arg("height") = py::none(), overscan_arg(), density_arg(),
             "The lens image of a float (rows, columns, channels) plate, alpha added or "
             "kept as channel 3: as kelmora-render --warp makes it.")
        .def("unwarp", &unwarp, py::arg("image"), py::kw_only(),
             py::arg(name_of(ParamId::aperture)) = aperture,
             py::arg(name_of(ParamId::focal)) = focal, py::arg("width") = py::none(),
             py::arg("height") = py::none(), overscan_arg(), density_arg(),
             "The pinhole plate of a float lens image: as kelmora-render --unwarp makes it.")
        .def("bend", &bend, py::arg("directions"), py::kw_only(),
             py::arg(name_of(ParamId::aperture)) = aperture,
             py::arg(name_of(ParamId::focal)) = focal,
             py::arg("aspect") = static_cast<double>(defaults.width) / defaults.height,
             "Camera-space directions (..., 3) bent by the plug-in: (bent, traced).");
}

} // namespace kpython
