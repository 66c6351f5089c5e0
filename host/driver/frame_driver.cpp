/*
 * Runs every frame through one fixed sequence. drive_frames splits a range into frames to skip and
 * frames to render, then resolves every job and prepares its output before any frame is made. It
 * sets up JSON progress if asked, reporting the skipped frames first, and hands the whole job list
 * to the source's queue. Each frame then goes through make_frame: prepare, progress, make, write,
 * warning, then the summary. A lone image, and a plain list of maps, go through drive_jobs
 * instead, with no skip check and no JSON progress.
 */
#include "driver/frame_driver.h"

#include "driver/progress_json.h"
#include "driver/skip_existing.h"
#include "image/output_file.h"
#include "image/write_image.h"
#include "shot/frame_path.h"

#include <cstdio>
#include <optional>

namespace krender {

namespace {

// The bar's total: only a FrameRender counts rendered pixels, so maps and warps start their
// progress from 0.
std::size_t pixels_to_make(const FrameJob& job) {
    const auto* render = std::get_if<FrameRender>(&job.pixels);
    return render != nullptr ? render->rendered_pixels() : 0;
}

// The count handed to Progress::writing, for whichever of the three image kinds the source made;
// width times height is taken in size_t, so large frames do not overflow int.
std::size_t image_pixels(const MadeFrame& made) {
    if (const auto* canvas = std::get_if<Image>(&made.image)) {
        return canvas->pixels().size();
    }
    if (const auto* file = std::get_if<EncodedFile>(&made.image)) {
        return static_cast<std::size_t>(file->width) * static_cast<std::size_t>(file->height);
    }
    const FloatPixels& floats = std::get<FloatPixels>(made.image);
    return static_cast<std::size_t>(floats.width) * static_cast<std::size_t>(floats.height);
}

// The Image branch reads the job's FrameRender (its placement's frame size and thread count), so a
// source that returns an Image must have been given a FrameRender job, or std::get throws.
void write_made(const FrameJob& job, const MadeFrame& made) {
    if (const auto* canvas = std::get_if<Image>(&made.image)) {
        const FrameRender& render = std::get<FrameRender>(job.pixels);
        const Placement& placement = render.canvas.placement;
        write_image(*canvas, job.target, placement.frame_width, placement.frame_height, job.header,
                    render.threads);
        return;
    }
    if (const auto* file = std::get_if<EncodedFile>(&made.image)) {
        write_bytes_through(job.target, file->bytes);
        return;
    }
    write_float_image(std::get<FloatPixels>(made.image), job.target, job.header);
}

// Gives 0 for any facts other than RenderStats, and for zero, negative or NaN seconds (the !(x >
// 0) test), so the rate never divides by zero.
double rays_per_second(const FrameFacts& facts) {
    const auto* stats = std::get_if<RenderStats>(&facts);
    if (stats == nullptr || !(stats->seconds > 0.0)) {
        return 0.0;
    }
    return static_cast<double>(stats->tally.rays_cast) / stats->seconds;
}

// One frame made, written and told: frame `index` of `count` in a range (a
// count of 0 for an image of its own), reported to `json` when not null.
void make_frame(const FrameJob& job, FrameSource& source, ShotProgressJson* json, int index,
                int count) {
    source.prepare(job);
    // The text bar is silenced when quiet and also whenever JSON lines are going to standard
    // error, so the two never interleave there.
    Progress progress(pixels_to_make(job), stderr, job.quiet || json != nullptr);
    if (count > 0) {
        progress.set_label(frame_label(index, count));
    }
    if (json != nullptr) {
        json->frame_started(index);
        // Every share is forwarded, and ShotProgressJson::update thins them to one line per step;
        // the rate stays 0 until frame_finished.
        progress.set_listener([json](double share) { json->update(share, 0.0); });
    }
    const MadeFrame made = source.make(job, progress);
    // The write is announced before write_made runs and finished only after it, so a write that
    // throws leaves the bar unfinished and prints no summary.
    progress.writing(job.target.path, image_pixels(made));
    write_made(job, made);
    progress.finish();
    if (!made.warning.empty()) {
        std::fprintf(stderr, "%s\n", made.warning.c_str());
    }
    if (json != nullptr) {
        json->frame_finished(job.target.path, rays_per_second(made.facts));
    }
    // The summary goes to standard output only after the file is written; warnings and progress go
    // to standard error.
    std::puts(made.summary.c_str());
}

// Every frame to make resolved, its output checked, before any is made.
std::vector<FrameJob> jobs_of(const std::vector<int>& frames, bool in_range, const JobOf& job_of) {
    // A throw from job_of or prepare_output here stops the run before anything is rendered or
    // written.
    std::vector<FrameJob> jobs;
    for (const int frame : frames) {
        jobs.push_back(job_of(frame, in_range));
        jobs.back().target = prepare_output(jobs.back().target);
    }
    return jobs;
}

} // namespace

void drive_frames(const FrameSeries& series, const std::string& out, const JobOf& job_of,
                  FrameSource& source) {
    // A single image is frame 1, outside any range.
    if (!series.range) {
        drive_jobs({job_of(1, false)}, source);
        return;
    }
    const FrameRange& range = *series.range;
    const FrameWork work = frames_to_render(range, out, series.skip_existing);
    std::vector<int> frames;
    // work.render holds indices into the range, and frames the matching frame numbers, so jobs[i]
    // and work.render[i] stay aligned for make_frame.
    for (const int index : work.render) {
        frames.push_back(range.frame_at(index));
    }
    const std::vector<FrameJob> jobs = jobs_of(frames, true, job_of);
    std::optional<ShotProgressJson> json;
    if (series.json_progress) {
        json.emplace(stderr, range);
        // Skipped frames are written before any frame starts, each adding to files_done, so the
        // first frame_start line already counts them.
        for (const int index : work.skip) {
            json->frame_skipped(index, path_for_frame(out, range.frame_at(index)));
        }
    }
    // queue receives the full list once, before the first make, so a source can read ahead from
    // the first job.
    source.queue(jobs);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        make_frame(jobs[i], source, json ? &*json : nullptr, work.render[i], range.count());
    }
    // shot_done is written only when every frame got through; a throw from any frame skips it.
    if (json) {
        json->shot_finished();
    }
}

void drive_jobs(const std::vector<FrameJob>& jobs, FrameSource& source) {
    // A copy, so each target can be replaced by its prepared form while the caller's jobs stay as
    // given.
    std::vector<FrameJob> prepared = jobs;
    for (FrameJob& job : prepared) {
        job.target = prepare_output(job.target);
    }
    source.queue(prepared);
    for (const FrameJob& job : prepared) {
        make_frame(job, source, nullptr, 0, 0);
    }
}

} // namespace krender
