#pragma once
// What corvimo-play saw of the engine, printed by --report, and the snapshots it takes.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/display.h"
#include "playback/player_state.h"

namespace corvimo {

class Trace;

class PlayReport final : public PlaybackObserver {
public:
    explicit PlayReport(const HeadlessDisplay& display) : display_(display) {}

    // Every event is also written to trace (none when null).
    void trace_to(Trace* trace) { trace_ = trace; }

    // Keeps a copy of the surface when frame is next shown.
    void snapshot_at(int frame);
    // The surface as it was when frame was shown; null when it never was.
    const SurfacePicture* snapshot(int frame) const;

    void frame_decoded(int frame, FrameFate fate, int sync) override;
    void playback_started() override;
    void playback_ended(EndReason reason) override;
    void seek_landed(int frame) override;
    void fast_forward_step_taken() override;
    void frame_damaged(int frame, int code) override;

    // Playbacks that have ended so far.
    int playbacks_ended() const;
    void print(std::ostream& out) const;

private:
    void trace(const std::string& text) const;

    const HeadlessDisplay& display_;
    Trace* trace_ = nullptr;
    mutable std::mutex mutex_;
    int decoded_ = 0, shown_ = 0, unseen_ = 0, flushed_ = 0, fast_forward_steps_ = 0;
    int playbacks_ = 0, ended_ = 0, damaged_ = 0;
    std::string end_reason_ = "none";
    std::vector<int> seeks_;
    std::vector<int> sync_;
    std::vector<double> av_ms_;  // per shown frame: picture time minus the sound played, in ms
    // Between two shown frames that follow each other in the film: how far the time between
    // them was from the frame period, in ms.
    std::vector<double> gap_error_ms_;
    int last_shown_ = -2;
    std::chrono::steady_clock::time_point last_shown_at_;
    std::map<int, SurfacePicture> snapshots_;  // wanted frames; no pixels until taken
    std::chrono::steady_clock::time_point first_start_, last_end_;
};

}  // namespace corvimo
