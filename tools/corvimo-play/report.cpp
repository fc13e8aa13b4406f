#include "tools/corvimo-play/report.h"

#include <algorithm>

namespace corvimo {

void PlayReport::snapshot_at(int frame) {
    std::lock_guard lock(mutex_);
    snapshots_[frame];
}

const Surface* PlayReport::snapshot(int frame) const {
    std::lock_guard lock(mutex_);
    auto it = snapshots_.find(frame);
    return it == snapshots_.end() || it->second.empty() ? nullptr : &it->second;
}

void PlayReport::frame_decoded(int frame, FrameFate fate, int sync) {
    std::lock_guard lock(mutex_);
    decoded_ += 1;
    switch (fate) {
    case FrameFate::shown:
        sync_.push_back(sync);
        [[fallthrough]];
    case FrameFate::fast_forward_shown: {
        shown_ += 1;
        // Called on the drawing thread right after the frame was drawn: the surface holds it.
        auto it = snapshots_.find(frame);
        if (it != snapshots_.end() && it->second.empty()) {
            const uint16_t* pixels = display_.surface();
            it->second.assign(pixels, pixels + DISPLAY_WIDTH * DISPLAY_HEIGHT);
        }
        break;
    }
    case FrameFate::unseen: unseen_ += 1; break;
    case FrameFate::flushed: flushed_ += 1; break;
    case FrameFate::fast_forward_unseen: break;
    }
}

void PlayReport::playback_started() {
    std::lock_guard lock(mutex_);
    if (playbacks_ == 0) first_start_ = std::chrono::steady_clock::now();
    playbacks_ += 1;
}

void PlayReport::playback_ended(EndReason reason) {
    std::lock_guard lock(mutex_);
    ended_ += 1;
    end_reason_ = end_reason_name(reason);
    last_end_ = std::chrono::steady_clock::now();
}

void PlayReport::seek_landed(int frame) {
    std::lock_guard lock(mutex_);
    seeks_.push_back(frame);
}

void PlayReport::fast_forward_step_taken() {
    std::lock_guard lock(mutex_);
    fast_forward_steps_ += 1;
}

int PlayReport::playbacks_ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void PlayReport::print(std::ostream& out) const {
    std::lock_guard lock(mutex_);
    out << "frames_decoded: " << decoded_ << "\n"
        << "frames_shown: " << shown_ << "\n"
        << "frames_skipped_unseen: " << unseen_ << "\n"
        << "frames_flushed: " << flushed_ << "\n"
        << "fast_forward_steps: " << fast_forward_steps_ << "\n"
        << "playbacks: " << playbacks_ << "\n"
        << "end_reason: " << end_reason_ << "\n"
        << "seeks: " << seeks_.size() << "\n"
        << "seek_frames:";
    for (int frame : seeks_) out << " " << frame;
    out << "\n";
    if (ended_ > 0) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(last_end_ - first_start_);
        out << "play_ms: " << ms.count() << "\n";
    }
    if (!sync_.empty()) {
        std::vector<int> sorted = sync_;
        std::sort(sorted.begin(), sorted.end());
        auto at = [&](double fraction) {
            return sorted[std::min(sorted.size() - 1, size_t(fraction * double(sorted.size() - 1) + 0.5))];
        };
        out << "sync_min: " << sorted.front() << "\n"
            << "sync_median: " << at(0.5) << "\n"
            << "sync_p99: " << at(0.99) << "\n"
            << "sync_max: " << sorted.back() << "\n";
    }
}

}  // namespace corvimo
