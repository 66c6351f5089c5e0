// A group of eye samples in flight together on one render thread. Each
// sample's plug-in call runs on a fiber of its own; when the call asks the
// host to trace its ray, the fiber waits. Once every fiber of the group is
// waiting or done, the group's rays are traced and shaded in batches and the
// fibers resume with their colours. The plug-in sees the same calls, in the
// same order for each ray, as when each is traced on the spot.
#ifndef KELMORA_RENDER_RENDER_EYE_GROUP_H
#define KELMORA_RENDER_RENDER_EYE_GROUP_H

#include "render/eye_sample.h"

#include <memory>
#include <mutex>
#include <vector>

namespace krender {

class EyeSlot;

class EyeGroup {
  public:
    EyeGroup(const RenderJob& job, int size);
    ~EyeGroup();
    EyeGroup(const EyeGroup&) = delete;
    EyeGroup& operator=(const EyeGroup&) = delete;

    std::size_t size() const { return slots_.size(); }
    // Runs keys[0..count), count <= size(): colours[i] is sample i's colour,
    // and its rays are counted in *tallies[i].
    void run(const EyeSampleKey* keys, RayTally* const* tallies, mi_color* colours,
             std::size_t count);

  private:
    const RenderJob& job_;
    std::vector<std::unique_ptr<EyeSlot>> slots_;
    std::vector<ShadeRequest> requests_;
    std::vector<EyeSlot*> waiting_;
};

// The groups of a render, one per thread at a time: a thread takes one for a
// tile and gives it back, so fibers are made once per thread and render.
class EyeGroupPool {
  public:
    EyeGroupPool(const RenderJob& job, int size) : job_(job), size_(size) {}
    std::unique_ptr<EyeGroup> take();
    void give_back(std::unique_ptr<EyeGroup> group);

  private:
    const RenderJob& job_;
    int size_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<EyeGroup>> idle_;
};

} // namespace krender

#endif
