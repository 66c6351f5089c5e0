// A group of eye samples in flight together on one render thread. Each
// sample's plug-in call runs on a fiber of the group's own; when the call
// asks the host to trace its ray, the fiber waits. The samples come in runs,
// one sample of each run per fiber: once every fiber is waiting on its ray
// of the run or done with its sample, the run's rays are traced and shaded
// together and each fiber resumes with its colour, finishes its sample and
// goes straight on to its sample of the next run. The plug-in sees the same
// calls, in the same order for each ray, as when each ray is traced on the
// spot.
#ifndef KELMORA_RENDER_RENDER_EYE_GROUP_H
#define KELMORA_RENDER_RENDER_EYE_GROUP_H

#include "render/eye_sample.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace krender {

class EyeSlot;

// One sample to run: where its colour goes and what counts its rays. A task
// without a colour is a place in a run that is left empty.
struct EyeSampleTask {
    EyeSampleStart start;
    mi_color* colour = nullptr;
    RayTally* tally = nullptr;
};

class EyeGroup {
  public:
    explicit EyeGroup(std::size_t size);
    ~EyeGroup();
    EyeGroup(const EyeGroup&) = delete;
    EyeGroup& operator=(const EyeGroup&) = delete;

    std::size_t size() const { return slots_.size(); }

    // Runs `runs` runs of size() samples: tasks[run * size() + i] is fiber
    // i's sample of that run. The rays of one run are traced together.
    void run(const RenderJob& job, const EyeSampleTask* tasks, std::size_t runs);

  private:
    friend class EyeSlot;

    void trace_waiting(const RenderJob& job);
    void let_waiting_finish();

    std::vector<std::unique_ptr<EyeSlot>> slots_;
    std::vector<ShadeRequest> requests_;
    std::vector<EyeSlot*> waiting_;
    // What the fibers read while a run() is under way.
    const RenderJob* job_ = nullptr;
    const EyeSampleTask* tasks_ = nullptr;
    std::size_t published_runs_ = 0; // runs a fiber may start
};

} // namespace krender

#endif
