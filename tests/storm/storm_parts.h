#pragma once
// What a command storm runs the engine with: a window's display and UI, a front end's host and
// KeepAlive timers, a fast time clock, an observer that checks every frame and playback as it
// happens, and a watchdog on each step.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/ui.h"
#include "playback/player_state.h"
#include "shell/commands.h"

namespace corvimo::test {

struct StormWindow {
    HeadlessDisplay display;
    std::unique_ptr<HeadlessUi> ui = std::make_unique<HeadlessUi>();
};

class StormHost final : public CommandHost {
public:
    void check_menu_item(int, bool) override {}
    void grey_menu_item(int) override {}
    std::optional<std::string> choose_file() override { return path; }
    void destroy_window() override { destroyed = true; }

    std::optional<std::string> path;
    bool destroyed = false;
};

// Faults seen on the engine's threads, reported by the test's thread.
class FaultList {
public:
    void add(const std::string& fault) {
        std::lock_guard lock(mutex_);
        if (faults_.size() < 50) faults_.push_back(fault);
    }
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return faults_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> faults_;
};

// What a wait for the next frame saw: a frame decoded, no playback left to decode one, or
// neither within the time-out (a playback that hangs).
enum class Progress { frame, over, hung };

// Checks as they happen that no two playbacks overlap and that every frame decoded and every
// seek lands inside the film being played (the film at current_path while a playback runs).
class StormObserver final : public PlaybackObserver {
public:
    StormObserver(const std::map<std::string, int>& frame_counts, FaultList& faults)
        : frame_counts_(frame_counts), faults_(faults) {}

    void frame_decoded(int frame, FrameFate, int) override {
        check_frame(frame, 0, "decoded");
        {
            std::lock_guard lock(mutex_);
            decodes_ += 1;
            last_playback_.push_back(frame);
        }
        progress_.notify_all();
    }
    void playback_started() override {
        if (running_.fetch_add(1) != 0) faults_.add("a playback started while another ran");
        started_ += 1;
        std::lock_guard lock(mutex_);
        last_playback_.clear();
    }
    void playback_ended(EndReason reason) override {
        if (running_.fetch_sub(1) != 1) faults_.add("a playback ended that had not started");
        {
            std::lock_guard lock(mutex_);
            ends_[reason] += 1;
            last_reason_ = reason;
            ended_ += 1;
        }
        progress_.notify_all();
    }

    // Waits for the playback under way to decode its next frame or to end.
    Progress wait_for_frame(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        const int decodes = decodes_, ended = ended_;
        const bool moved = progress_.wait_for(
            lock, timeout, [&] { return decodes_ != decodes || ended_ != ended || running_ == 0; });
        if (!moved) return Progress::hung;
        return decodes_ != decodes ? Progress::frame : Progress::over;
    }
    void seek_landed(int frame) override { check_frame(frame, 1, "landed on by a seek"); }
    void fast_forward_step_taken() override {}

    int running() const { return running_; }
    int started() const { return started_; }
    int ended() const { return ended_; }
    int decodes() const { return decodes_; }
    int ends(EndReason reason) const {
        std::lock_guard lock(mutex_);
        auto found = ends_.find(reason);
        return found == ends_.end() ? 0 : found->second;
    }
    EndReason last_reason() const {
        std::lock_guard lock(mutex_);
        return last_reason_;
    }
    // The frames decoded by the last playback, in order, whatever became of each.
    std::vector<int> last_playback() const {
        std::lock_guard lock(mutex_);
        return last_playback_;
    }

private:
    // frame lies in [0, frame_count + past_end) of the film at current_path.
    void check_frame(int frame, int past_end, const char* what) {
        const std::string path = current_path();
        const auto found = frame_counts_.find(path);
        if (found == frame_counts_.end()) {
            faults_.add(std::string("frame ") + what +
                        " while no film of the storm was loaded: " + path);
        } else if (frame < 0 || frame >= found->second + past_end) {
            faults_.add("frame " + std::to_string(frame) + " " + what + " in " + path + " of " +
                        std::to_string(found->second) + " frames");
        }
    }

    const std::map<std::string, int>& frame_counts_;
    FaultList& faults_;
    std::atomic<int> running_{0}, started_{0}, ended_{0}, decodes_{0};
    mutable std::mutex mutex_;
    std::condition_variable progress_;  // a frame decoded or a playback ended
    std::map<EndReason, int> ends_;
    EndReason last_reason_ = EndReason::stop;
    std::vector<int> last_playback_;
};

// KeepAlive timers as a front end keeps them: each has its own id, and only a live one is killed.
class KeepaliveTimers {
public:
    int start() {
        std::lock_guard lock(mutex_);
        live_.insert(++last_);
        return last_;
    }
    void kill(int id) {
        std::lock_guard lock(mutex_);
        if (live_.erase(id) == 0) bad_kills_ += 1;
    }
    int live() const {
        std::lock_guard lock(mutex_);
        return int(live_.size());
    }
    int bad_kills() const {
        std::lock_guard lock(mutex_);
        return bad_kills_;
    }

private:
    mutable std::mutex mutex_;
    std::set<int> live_;
    int last_ = 0;
    int bad_kills_ = 0;
};

// A tick count that runs factor times faster than real time, so playbacks reach their end often.
class FastClock {
public:
    explicit FastClock(int factor)
        : thread_([this, factor] {
              while (!stop_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  now_ += uint32_t(factor);
              }
          }) {}
    ~FastClock() {
        stop_ = true;
        thread_.join();
    }
    uint32_t now() const { return now_; }

private:
    std::atomic<uint32_t> now_{100000};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Ends the process with a failure, naming the step, when one step has not returned in time: a
// deadlock.
class StepWatchdog {
public:
    explicit StepWatchdog(int seconds) : thread_([this, seconds] { watch(seconds); }) {}
    ~StepWatchdog() {
        stop_ = true;
        thread_.join();
    }
    void begin(int step, const std::string& name, const std::string& path) {
        std::lock_guard lock(mutex_);
        step_ = step;
        what_ = name + (path.empty() ? "" : " (" + path + ")");
        since_ = std::chrono::steady_clock::now();
        busy_ = true;
    }
    void end() {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }

private:
    void watch(int seconds) {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::lock_guard lock(mutex_);
            if (busy_ &&
                std::chrono::steady_clock::now() - since_ > std::chrono::seconds(seconds)) {
                std::fprintf(stderr,
                             "watchdog: step %d, %s, has not returned after %d s: deadlock\n",
                             step_, what_.c_str(), seconds);
                std::_Exit(3);
            }
        }
    }

    std::mutex mutex_;
    int step_ = 0;
    std::string what_;
    std::chrono::steady_clock::time_point since_;
    bool busy_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct StormStats {
    std::map<std::string, int> moves;
    int loaded = 0, refused = 0;

    void count(const std::string& move) { moves[move] += 1; }
    std::string summary() const {
        std::string s;
        for (const auto& [name, n] : moves)
            s += (s.empty() ? "" : " ") + name + " " + std::to_string(n);
        return s;
    }
};

}  // namespace corvimo::test
