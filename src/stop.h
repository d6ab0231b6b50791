// Stopping a thread's work from another thread: a source asks once, and every
// token taken from it sees the request. The program's own, since not every
// standard library it is built with has <stop_token> and std::jthread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

namespace tolvane {

class stop_token {
public:
    stop_token() = default;  // of no source: it never stops

    bool stop_requested() const noexcept {
        return state_ != nullptr && state_->load(std::memory_order_acquire) != 0;
    }

private:
    friend class stop_source;
    explicit stop_token(std::shared_ptr<const std::atomic<std::int32_t>> state)
        : state_(std::move(state)) {}

    std::shared_ptr<const std::atomic<std::int32_t>> state_;
};

class stop_source {
public:
    stop_source() : state_(std::make_shared<std::atomic<std::int32_t>>(0)) {}

    // A source moved from has no state, and asks nothing.
    void request_stop() noexcept {
        if (state_ != nullptr) {
            state_->store(1, std::memory_order_release);
        }
    }
    bool stop_requested() const noexcept {
        return state_ != nullptr && state_->load(std::memory_order_acquire) != 0;
    }
    stop_token get_token() const { return stop_token(state_); }

private:
    std::shared_ptr<std::atomic<std::int32_t>> state_;
};

// A thread that is given a token of its own source as its first argument,
// and that is asked to stop and joined when it is destroyed.
class stoppable_thread {
public:
    stoppable_thread() = default;
    template <typename Function, typename... Arguments>
    explicit stoppable_thread(Function&& function, Arguments&&... arguments)
        : source_(),
          thread_(std::forward<Function>(function), source_.get_token(),
                  std::forward<Arguments>(arguments)...) {}
    stoppable_thread(stoppable_thread&&) = default;
    stoppable_thread& operator=(stoppable_thread&& other) noexcept {
        end();
        source_ = std::move(other.source_);
        thread_ = std::move(other.thread_);
        return *this;
    }
    ~stoppable_thread() { end(); }

    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }
    void request_stop() noexcept { source_.request_stop(); }

private:
    void end() {
        if (thread_.joinable()) {
            source_.request_stop();
            thread_.join();
        }
    }

    stop_source source_;
    std::thread thread_;
};

}  // namespace tolvane
