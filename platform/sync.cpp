/*
 * Thread signalling, worker shutdown and millisecond timing. An Event holds one signal that a
 * single wait consumes, while a Wakeup counts notifications so that several waiters can each
 * notice a change. A Worker uses its optional Wakeup to rouse waiters when it is asked to stop or
 * has finished.
 */
#include "platform/sync.h"

#include <thread>

namespace corvimo {

Event::Event(std::string name, bool initially_signalled)
    : name_(std::move(name)), signalled_(initially_signalled) {}

void Event::set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_one();
}

void Event::set(Round round) {
    {
        std::lock_guard lock(mutex_);
        // A set() carrying a round from before the latest reset() is dropped, so a late signal
        // cannot leak into the new round.
        if (round != round_) return;
        signalled_ = true;
    }
    changed_.notify_one();
}

Event::Round Event::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
    return ++round_;
}

bool Event::wait(uint32_t timeout_ms) {
    std::unique_lock lock(mutex_);
    auto is_signalled = [this] { return signalled_; };
    if (timeout_ms == INFINITE) {
        changed_.wait(lock, is_signalled);
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), is_signalled)) {
        return false;
    }
    // Consumes the signal under the lock, so one set() releases one waiter.
    signalled_ = false;
    return true;
}

Wakeup::Ticket Wakeup::ticket() {
    std::lock_guard lock(mutex_);
    // Take the ticket before checking the awaited condition; a notify() in between then makes
    // wait() return at once.
    return count_;
}

void Wakeup::notify() {
    {
        std::lock_guard lock(mutex_);
        count_ += 1;
    }
    changed_.notify_all();
}

bool Wakeup::wait(Ticket ticket, uint32_t timeout_ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return count_ != ticket; });
}

thread_local const Worker* Worker::current_ = nullptr;

Worker::~Worker() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    if (running_) {
        // The stop request precedes the notification, so a woken thread can already see it.
        thread_.request_stop();
        if (ended_) ended_->notify();
    }
    thread_.join();
}

void Worker::finished() {
    // Takes no lock: the destructor and join() hold mutex_ while waiting for the thread to end.
    running_ = false;
    if (ended_) ended_->notify();
}

void Worker::request_stop() {
    {
        std::lock_guard lock(mutex_);
        thread_.request_stop();
    }
    if (ended_) ended_->notify();
}

void Worker::join() {
    // A thread waiting for itself would never return.
    if (on_this_thread()) return;
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
}

uint32_t tick_count_of(std::chrono::steady_clock::duration since_epoch) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // Wraps to 0 after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

uint32_t tick_count() { return tick_count_of(std::chrono::steady_clock::now().time_since_epoch()); }

void sleep_ms(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

}  // namespace corvimo
