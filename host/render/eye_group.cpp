#include "render/eye_group.h"

#include "render/fiber_switch.h"

#include <boost/context/fixedsize_stack.hpp>

#include <algorithm>

namespace krender {

namespace ctx = boost::context;

namespace {

// Room for the plug-in call and the host functions it makes, with a wide
// margin for sanitizer builds.
const std::size_t fiber_stack_size = 256 * 1024;

// Allocates a fiber's stack and tells the sanitizers where it is.
struct SightedStack {
    ctx::fixedsize_stack stacks{fiber_stack_size};
    StackSighting* sighting = nullptr;

    ctx::stack_context allocate() {
        ctx::stack_context stack = stacks.allocate();
        *sighting = fiber_stack(stack);
        return stack;
    }
    void deallocate(ctx::stack_context& stack) noexcept { stacks.deallocate(stack); }
};

} // namespace

// One fiber of a group and the state its plug-in calls work with. Each time
// the thread resumes it, it takes the samples the group lets it start, one
// per run, and switches back while its ray waits or once it has none left.
class EyeSlot final : public DeferredShading {
  public:
    EyeSlot(EyeGroup& group, std::size_t index) : group_(group), index_(index) {
        state_.deferred = this;
        fiber_ = ctx::fiber(std::allocator_arg, SightedStack{{fiber_stack_size}, &fiber_sighting_},
                            [this](ctx::fiber&& thread) { return body(std::move(thread)); });
        resume(); // to its first wait, for a sample
    }
    ~EyeSlot() {
        quit_ = true;
        resume();
        release_fiber_stack(fiber_sighting_);
    }
    EyeSlot(const EyeSlot&) = delete;
    EyeSlot& operator=(const EyeSlot&) = delete;

    void restart() { taken_runs_ = 0; }
    void resume() { fiber_ = switch_to(std::move(fiber_), thread_sighting_, fiber_sighting_); }
    bool waiting() const { return waiting_; }
    std::size_t taken_runs() const { return taken_runs_; }
    ShadeRequest& request() { return request_; }
    Vec3 direction() const { return direction_; }

    Vec3 shade_later(Vec3 origin, Vec3 direction) override {
        request_.origin = origin;
        direction_ = direction;
        request_.random = state_.random;
        request_.rays_cast = &state_.tally->rays_cast;
        waiting_ = true;
        to_thread();
        waiting_ = false;
        return request_.colour;
    }

  private:
    ctx::fiber body(ctx::fiber&& thread) {
        thread_ = std::move(thread);
        arrived_on_fiber(thread_sighting_);
        to_thread();
        while (!quit_) {
            run_started_samples();
            to_thread();
        }
        leaving_fiber(thread_sighting_);
        return std::move(thread_);
    }
    void run_started_samples() {
        while (taken_runs_ < group_.published_runs_) {
            const EyeSampleTask& task = group_.tasks_[taken_runs_ * group_.size() + index_];
            ++taken_runs_;
            if (task.colour == nullptr) {
                continue; // outside the tile
            }
            random_ = task.start.random;
            *task.colour =
                call_lens(*group_.job_, task.start.direction, state_, random_, *task.tally);
        }
    }
    void to_thread() { thread_ = switch_to(std::move(thread_), fiber_sighting_, thread_sighting_); }

    EyeGroup& group_;
    std::size_t index_;
    HostState state_{};
    SampleRandom random_;
    std::size_t taken_runs_ = 0;
    ShadeRequest request_;
    Vec3 direction_; // of the ray waiting, as the plug-in gave it
    bool waiting_ = false, quit_ = false;
    ctx::fiber fiber_, thread_;
    StackSighting fiber_sighting_, thread_sighting_ = current_stack();
};

EyeGroup::EyeGroup(std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        slots_.push_back(std::make_unique<EyeSlot>(*this, i));
    }
    requests_.reserve(size);
    waiting_.reserve(size);
}

EyeGroup::~EyeGroup() = default;

// Round r traces run r's rays. Before it resumes the fibers it lets them
// start run r + 1, so a fiber given its colour finishes its sample and
// starts the next one in the same turn.
void EyeGroup::run(const RenderJob& job, const EyeSampleTask* tasks, std::size_t runs) {
    job_ = &job;
    tasks_ = tasks;
    published_runs_ = std::min<std::size_t>(runs, 1);
    for (const std::unique_ptr<EyeSlot>& slot : slots_) {
        slot->restart();
        slot->resume();
    }
    for (std::size_t round = 0; round < runs; ++round) {
        published_runs_ = std::min(round + 2, runs);
        try {
            trace_waiting(job);
        } catch (...) {
            let_waiting_finish();
            throw;
        }
        for (const std::unique_ptr<EyeSlot>& slot : slots_) {
            if (slot->waiting() || slot->taken_runs() < published_runs_) {
                slot->resume();
            }
        }
    }
}

// When shading fails, the calls waiting for their rays still have to return:
// each gets black, finishes its sample and takes no other, so that no fiber
// is left inside the plug-in and none touches the run's samples once run()
// has thrown.
void EyeGroup::let_waiting_finish() {
    published_runs_ = 0;
    for (const std::unique_ptr<EyeSlot>& slot : slots_) {
        if (slot->waiting()) {
            slot->request().colour = {};
            slot->resume();
        }
    }
}

void EyeGroup::trace_waiting(const RenderJob& job) {
    waiting_.clear();
    requests_.clear();
    for (const std::unique_ptr<EyeSlot>& slot : slots_) {
        if (slot->waiting()) {
            waiting_.push_back(slot.get());
            requests_.push_back(slot->request());
            requests_.back().unit_direction = unit_along(slot->direction());
        }
    }
    if (waiting_.empty()) {
        return;
    }
    job.shading->shade_all(requests_.data(), requests_.size());
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        waiting_[i]->request().colour = requests_[i].colour;
    }
}

} // namespace krender
