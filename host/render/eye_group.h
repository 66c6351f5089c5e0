// A group of eye samples in flight together on one render thread. Each
// sample's plug-in call runs on a fiber of the group's own; when the call
// asks the host to trace its ray, the fiber waits. The samples come in runs,
// one sample of each run per fiber: once every fiber is waiting on its ray
// of the run or done with its sample, the run's rays are traced and shaded
// together and each fiber resumes with its colour, finishes its sample and
// goes straight on to its sample of the next run. The plug-in sees the same
// calls, in the same order for each ray, as when each ray is traced on the
// spot.
//
// The thread goes round the fibers in passes: it switches to the first fiber
// with work, each fiber that has to wait switches straight to the next one
// with work, and the last switches back to the thread. A sample costs one
// switch, not a switch to its fiber and another back.
#ifndef KELMORA_RENDER_RENDER_EYE_GROUP_H
#define KELMORA_RENDER_RENDER_EYE_GROUP_H

#include "render/eye_sample.h"
#include "render/fiber_switch.h"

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
    void run(const PanelRender& job, const EyeSampleTask* tasks, std::size_t runs);

  private:
    friend class EyeSlot;

    // Where a pass stands: which fibers it lets run.
    enum class Pass { starting, running, quitting };

    void trace_waiting(const PanelRender& job);
    void let_waiting_finish();
    // The thread's pass over the fibers; returns when the last has switched
    // back.
    void pass(Pass kind);
    // The fiber or thread the pass goes on to after `from`.
    SwitchPoint& next_after(const SwitchPoint& from);
    SwitchPoint thread_;
    SwitchPoint* switched_from_ = nullptr; // by the last switch
    Pass pass_ = Pass::starting;
    std::size_t next_slot_ = 0; // the first fiber the pass has not yet passed

    std::vector<std::unique_ptr<EyeSlot>> slots_;
    std::vector<ShadeRequest> requests_;
    std::vector<EyeSlot*> waiting_;
    // What the fibers read while a run() is under way.
    const PanelRender* job_ = nullptr;
    const EyeSampleTask* tasks_ = nullptr;
    std::size_t published_runs_ = 0; // runs a fiber may start
};

} // namespace krender

#endif
