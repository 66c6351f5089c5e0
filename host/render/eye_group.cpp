#include "render/eye_group.h"

#include "render/fiber_switch.h"

#include <boost/context/fixedsize_stack.hpp>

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

// One sample's fiber and the state its plug-in call works with. The fiber
// runs samples until told to quit, switching back to the thread after each
// and while its ray waits.
class EyeSlot final : public DeferredShading {
  public:
    explicit EyeSlot(const RenderJob& job) : job_(job) {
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

    void start(EyeSampleKey key, RayTally* tally) {
        key_ = key;
        tally_ = tally;
        resume();
    }
    void resume() {
        waiting_ = false;
        fiber_ = switch_to(std::move(fiber_), thread_sighting_, fiber_sighting_);
    }
    bool waiting() const { return waiting_; }
    ShadeRequest& request() { return request_; }
    mi_color colour() const { return colour_; }

    Vec3 shade_later(Vec3 origin, Vec3 unit_direction) override {
        request_.origin = origin;
        request_.unit_direction = unit_direction;
        request_.random = &random_;
        request_.rays_cast = &tally_->rays_cast;
        waiting_ = true;
        to_thread();
        return request_.colour;
    }

  private:
    ctx::fiber body(ctx::fiber&& thread) {
        thread_ = std::move(thread);
        arrived_on_fiber(thread_sighting_);
        to_thread();
        while (!quit_) {
            colour_ = run_eye_sample(job_, key_, state_, random_, *tally_);
            to_thread();
        }
        leaving_fiber(thread_sighting_);
        return std::move(thread_);
    }
    void to_thread() { thread_ = switch_to(std::move(thread_), fiber_sighting_, thread_sighting_); }

    const RenderJob& job_;
    HostState state_{};
    SampleRandom random_{0, 0, 0, 1};
    RayTally* tally_ = nullptr;
    EyeSampleKey key_;
    mi_color colour_{};
    ShadeRequest request_;
    bool waiting_ = false, quit_ = false;
    ctx::fiber fiber_, thread_;
    StackSighting fiber_sighting_, thread_sighting_ = current_stack();
};

EyeGroup::EyeGroup(const RenderJob& job, int size) : job_(job) {
    for (int i = 0; i < size; ++i) {
        slots_.push_back(std::make_unique<EyeSlot>(job));
    }
    requests_.reserve(slots_.size());
    waiting_.reserve(slots_.size());
}

EyeGroup::~EyeGroup() = default;

void EyeGroup::run(const EyeSampleKey* keys, RayTally* const* tallies, mi_color* colours,
                   std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        slots_[i]->start(keys[i], tallies[i]);
    }
    for (;;) {
        waiting_.clear();
        requests_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (slots_[i]->waiting()) {
                waiting_.push_back(slots_[i].get());
                requests_.push_back(slots_[i]->request());
            }
        }
        if (waiting_.empty()) {
            break;
        }
        job_.shading->shade_all(requests_.data(), requests_.size());
        for (std::size_t i = 0; i < waiting_.size(); ++i) {
            waiting_[i]->request().colour = requests_[i].colour;
            waiting_[i]->resume();
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        colours[i] = slots_[i]->colour();
    }
}

std::unique_ptr<EyeGroup> EyeGroupPool::take() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<EyeGroup> group = std::move(idle_.back());
            idle_.pop_back();
            return group;
        }
    }
    return std::make_unique<EyeGroup>(job_, size_);
}

void EyeGroupPool::give_back(std::unique_ptr<EyeGroup> group) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(group));
}

} // namespace krender
