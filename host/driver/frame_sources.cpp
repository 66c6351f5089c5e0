/*
 * Implements the three frame sources. SceneSource keeps a Tracer and a SceneShading built over the
 * scene, and rebuilds both only on the first frame or, after placing the scene at the frame's
 * time, when its meshes move. MapSource works inverse maps out afresh for each job, while forward
 * maps come from its WarpMaps cache and leave as an STMap copy or an encoded ffmpeg PGM. In
 * WarpSource, queue and make work as a pair: each make takes the input read ahead for it, or reads
 * it now, then starts reading the next queued job's image on another thread while this one is
 * warped.
 */
#include "driver/frame_sources.h"

#include "driver/summary.h"
#include "lens_map/ffmpeg_maps.h"
#include "lens_map/map_file.h"
#include "render/render_image.h"
#include "scene/scene_at_time.h"

#include <utility>

namespace krender {

void SceneSource::prepare(const FrameJob& job) {
    // SceneShading is built from *tracer_, so it is dropped before that tracer is replaced.
    if (!tracer_ || scene_meshes_move(scene_)) {
        shading_.reset();
        if (scene_meshes_move(scene_)) {
            place_scene_at(scene_, job.scene_seconds);
        }
        tracer_.emplace(scene_);
        shading_.emplace(scene_, *tracer_);
    }
}

MadeFrame SceneSource::make(const FrameJob& job, Progress& progress) {
    const FrameRender& render = std::get<FrameRender>(job.pixels);
    // shading_ must already hold a value, so prepare(job) has to run first; the driver always
    // calls it before make.
    RenderedImage rendered = render_image(render, {&*shading_, shader_}, progress);
    const RenderStats& stats = rendered.stats;
    return {std::move(rendered.image), stats, render_summary(render, stats, job.target.path),
            render_warning(render, stats)};
}

MadeFrame MapSource::make(const FrameJob& job, Progress&) {
    const MapFrame& map = std::get<MapFrame>(job.pixels);
    const LensCall lens{shader_, map.lens};
    const PlateGeometry& plate = map.plate;
    // Inverse maps skip the cache: each is worked out and polished for this job alone.
    if (map.direction == MapDirection::inverse) {
        PolishedInverse inverse =
            polished_inverse_map(lens, map.camera, map.width, map.height, map.threads, &plate);
        const InverseFacts facts{inverse.figures, inverse.round_trip};
        return {map_pixels(std::move(inverse.map)), facts,
                inverse_map_summary(map, facts, job.target.path), ""};
    }
    // The forward map is kept for ffmpeg's maps of the same run.
    const StMap& forward =
        maps_.map_for(lens, map.camera, map.width, map.height, map.threads, plate.field);
    const MapFigures figures = map_figures(forward);
    std::string summary = forward_map_summary(map, figures, job.target.path);
    // forward is a reference into maps_, so the STMap is copied out and the cached map stays for
    // later ffmpeg maps of the run.
    if (map.ffmpeg == FfmpegAxis::none) {
        return {map_pixels(StMap(forward)), figures, std::move(summary), ""};
    }
    // FfmpegAxis::x gives the columns map; any other axis except none gives the rows map.
    const bool columns = map.ffmpeg == FfmpegAxis::x;
    // The PGM is encoded against the plate's size, while the frame's width and height go to the
    // driver's pixel count.
    EncodedFile file{ffmpeg_map_pgm(forward, plate.width, plate.height, columns), map.width,
                     map.height};
    return {std::move(file), figures, std::move(summary), ""};
}

WarpSource::~WarpSource() {
    // The reader's PlateWarp copy points into queued_ (header) and at maps_, so the read must end
    // before those members are destroyed.
    if (ahead_.valid()) {
        ahead_.wait();
    }
}

void WarpSource::queue(const std::vector<FrameJob>& jobs) {
    // A pending read's PlateWarp points into the queued_ about to be replaced, so it is waited for
    // and dropped first; made_ then restarts at 0.
    if (ahead_.valid()) {
        ahead_.wait();
        ahead_ = {};
    }
    queued_ = jobs;
    made_ = 0;
}

PlateWarp WarpSource::warp_of(const FrameJob& job) {
    const WarpFrame& frame = std::get<WarpFrame>(job.pixels);
    PlateWarp warp;
    warp.image = frame.image;
    warp.header = &frame.plate;
    warp.lens = {shader_, frame.lens};
    warp.camera = frame.camera;
    warp.width = frame.width;
    warp.height = frame.height;
    warp.plate = frame.geometry;
    warp.unwarp = frame.unwarp;
    warp.output_format = job.target.format;
    warp.threads = frame.threads;
    warp.maps = &maps_;
    return warp;
}

// The image read ahead when it is this warp's; else read now.
FloatPixels WarpSource::take_input(const PlateWarp& warp) {
    // The future is moved out first, so ahead_ is empty whatever happens next; a read of another
    // image is waited for and thrown away (with any error it raised), and the image is read here
    // instead.
    if (ahead_.valid()) {
        std::future<FloatPixels> ahead = std::move(ahead_);
        if (ahead_image_ == warp.image) {
            return ahead.get();
        }
        ahead.wait();
    }
    return read_warp_input(warp);
}

// Starts reading the image of the queued job at `index`, if there is one.
void WarpSource::read_ahead(std::size_t index) {
    if (index >= queued_.size()) {
        return;
    }
    const PlateWarp next = warp_of(queued_[index]);
    if (!room_to_read_ahead(next)) {
        return;
    }
    ahead_image_ = next.image;
    // next is captured by value, so the thread owns its PlateWarp; ahead_image_ records the image
    // name that take_input matches against.
    ahead_ = std::async(std::launch::async, [next] { return read_warp_input(next); });
}

MadeFrame WarpSource::make(const FrameJob& job, Progress&) {
    const PlateWarp warp = warp_of(job);
    const FloatPixels input = take_input(warp);
    // made_ counts this job first, so making job 0 reads ahead job 1; this holds only while jobs
    // are made in their queued order.
    read_ahead(++made_);
    WarpedPlate warped = warp_read_input(warp, input);
    const WarpFacts facts{warped.image_width, warped.image_height, warped.figures,
                          warped.map_reused};
    const WarpFrame& frame = std::get<WarpFrame>(job.pixels);
    return {std::move(warped.lens), facts, warp_summary(frame, facts, job.target.path), ""};
}

} // namespace krender
