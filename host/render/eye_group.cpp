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
// a pass reaches it, it takes the samples the group lets it start, one per
// run, and passes on while its ray waits or once it has none left.
class EyeSlot final : public DeferredShading {
  public:
    EyeSlot(EyeGroup& group, std::size_t index) : group_(group), index_(index) {
        state_.deferred = this;
        point_.fiber =
            ctx::fiber(std::allocator_arg, SightedStack{{fiber_stack_size}, &point_.sighting},
                       [this](ctx::fiber&& came) { return body(std::move(came)); });
    }
    ~EyeSlot() { release_fiber_stack(point_.sighting); }
    EyeSlot(const EyeSlot&) = delete;
    EyeSlot& operator=(const EyeSlot&) = delete;

    SwitchPoint& point() { return point_; }
    void restart() { taken_runs_ = 0; }
    bool waiting() const { return waiting_; }
    bool has_work() const { return waiting_ || taken_runs_ < group_.published_runs_; }
    ShadeRequest& request() { return request_; }
    Vec3 direction() const { return direction_; }

    Vec3 shade_later(Vec3 origin, Vec3 direction) override {
        request_.origin = origin;
        direction_ = direction;
        request_.random = state_.random;
        request_.rays_cast = &state_.tally->rays_cast;
        waiting_ = true;
        pass_on();
        waiting_ = false;
        return request_.colour;
    }

  private:
    ctx::fiber body(ctx::fiber&& came) {
        group_.switched_from_->fiber = std::move(came);
        arrived_on_fiber(group_.switched_from_->sighting);
        pass_on();
        while (group_.pass_ != EyeGroup::Pass::quitting) {
            run_started_samples();
            pass_on();
        }
        SwitchPoint& next = group_.next_after(point_);
        leaving_fiber(next.sighting);
        group_.switched_from_ = &point_;
        return std::move(next.fiber);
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
    void pass_on() { switch_between(point_, group_.next_after(point_), group_.switched_from_); }

    EyeGroup& group_;
    std::size_t index_;
    HostState state_{};
    SampleRandom random_;
    std::size_t taken_runs_ = 0;
    ShadeRequest request_;
    Vec3 direction_; // of the ray waiting, as the plug-in gave it
    bool waiting_ = false;
    SwitchPoint point_;
};

EyeGroup::EyeGroup(std::size_t size) : thread_{{}, current_stack()} {
    for (std::size_t i = 0; i < size; ++i) {
        slots_.push_back(std::make_unique<EyeSlot>(*this, i));
    }
    requests_.reserve(size);
    waiting_.reserve(size);
    pass(Pass::starting); // each fiber to its first wait, for a sample
}

// Each fiber ends, and the last switches back to the thread.
EyeGroup::~EyeGroup() {
    pass(Pass::quitting);
}

void EyeGroup::pass(Pass kind) {
    pass_ = kind;
    next_slot_ = 0;
    SwitchPoint& first = next_after(thread_);
    if (&first != &thread_) {
        switch_between(thread_, first, switched_from_);
    }
}

SwitchPoint& EyeGroup::next_after(const SwitchPoint& from) {
    if (&from == &thread_) {
        next_slot_ = 0;
    }
    while (next_slot_ < slots_.size()) {
        EyeSlot& slot = *slots_[next_slot_++];
        if (pass_ != Pass::running || slot.has_work()) {
            return slot.point();
        }
    }
    return thread_;
}

// Round r traces run r's rays. Before it resumes the fibers it lets them
// start run r + 1, so a fiber given its colour finishes its sample and
// starts the next one in the same turn.
void EyeGroup::run(const PanelRender& job, const EyeSampleTask* tasks, std::size_t runs) {
    job_ = &job;
    tasks_ = tasks;
    published_runs_ = std::min<std::size_t>(runs, 1);
    for (const std::unique_ptr<EyeSlot>& slot : slots_) {
        slot->restart();
    }
    pass(Pass::running);
    for (std::size_t round = 0; round < runs; ++round) {
        published_runs_ = std::min(round + 2, runs);
        try {
            trace_waiting(job);
        } catch (...) {
            let_waiting_finish();
            throw;
        }
        pass(Pass::running);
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
        }
    }
    pass(Pass::running);
}

void EyeGroup::trace_waiting(const PanelRender& job) {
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
