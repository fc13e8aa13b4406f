#pragma once
// Events, the tick count and sleeps that the player's threads meet through.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

namespace corvimo {

// Time-out value that waits for as long as it takes.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// An auto-reset event: set() leaves it signalled until one wait consumes the signal.
//
// A signal nobody waited for stays in the event, and a thread may signal its end a moment after
// it has stopped counting as running. So a thread that signals its end is started like this:
//
//     Event::Round round = ended.reset();   // clears old signals, voids earlier rounds
//     start the thread, handing it round;    // the thread ends with ended.set(round)
//     ...
//     ended.wait();                           // returns for this thread's end only
//
// set(round) of an earlier round is ignored, so a late signal of the thread before can never
// satisfy a wait that is meant for the thread started after it.
class Event {
public:
    using Round = uint64_t;

    Event(std::string name, bool initially_signalled);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    const std::string& name() const { return name_; }

    void set();
    // Signals only if no reset() has begun a later round since round was handed out.
    void set(Round round);
    // Clears a signal nobody has consumed yet and begins a new round, which it returns.
    Round reset();
    // Waits until the event is signalled, consuming the signal, or until timeout_ms have passed.
    // Returns true when the signal was consumed, false on time-out.
    bool wait(uint32_t timeout_ms = INFINITE);

private:
    const std::string name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;
    Round round_ = 0;
};

// A wake-up call for threads that wait for a change of shared state. A waiter takes a ticket,
// looks at the state, and waits with the ticket: any notify() after the ticket was taken ends
// the wait, so a change made between the look and the wait is never missed.
class Wakeup {
public:
    using Ticket = uint64_t;

    Ticket ticket();
    void notify();
    // Waits until a notify() after ticket, or until timeout_ms have passed; true when notified.
    bool wait(Ticket ticket, uint32_t timeout_ms);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Ticket count_ = 0;
};

// The one way a thread of the player is started and known to have ended. start() runs
// body(stop_token) on a new std::jthread; running() is true from start() until the body has
// returned, and the Wakeup given at construction (if any) is notified at that moment, so a wait
// on it for the end never misses it. Each start() first waits for the thread started before, so
// nothing of an earlier thread is taken for the later one. A Worker is never detached: its
// destructor asks a thread still running to stop and waits for it.
class Worker {
public:
    explicit Worker(Wakeup* ended = nullptr) : ended_(ended) {}
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    template <class Body>
    void start(Body body) {
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) thread_.join();
        running_ = true;
        thread_ = std::jthread([this, body = std::move(body)](std::stop_token stop) mutable {
            current_ = this;
            body(std::move(stop));
            finished();
        });
    }
    bool running() const { return running_.load(); }
    // True on the thread this Worker runs.
    bool on_this_thread() const { return current_ == this; }
    // Sets the thread's stop token and notifies the Wakeup; the body decides what a stop means.
    void request_stop();
    // Waits until the thread has ended; returns at once when none runs or on the thread itself.
    void join();

private:
    void finished();

    static thread_local const Worker* current_;
    std::mutex mutex_;
    std::jthread thread_;
    std::atomic<bool> running_{false};
    Wakeup* const ended_;
};

// Milliseconds of a steady clock reading, cut to 32 bits: wraps after about 49.7 days.
uint32_t tick_count_of(std::chrono::steady_clock::duration since_epoch);
// The millisecond tick count now. Differences taken in uint32_t stay right across the wrap.
uint32_t tick_count();
// Nanoseconds of the steady clock since its epoch: the time base of the sound's clock and traces.
inline int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Sleeps ms milliseconds; 0 gives the rest of the time slice to another thread.
void sleep_ms(uint32_t ms);

}  // namespace corvimo
