/*
 * Gathers what the player reports while a film runs and turns it into counters, timing samples and
 * surface copies. Callbacks that trace do so before taking mutex_, which guards the counters,
 * samples and snapshots shared with print and the getters. A snapshot has to be requested with
 * snapshot_at before its frame is shown, since frame_decoded copies the surface at that moment.
 * Samples are kept raw and sorted when print runs.
 */
#include "tools/corvimo-play/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/audio_thread.h"
#include "playback/film_loading.h"
#include "tools/corvimo-play/trace.h"

namespace corvimo {

namespace {
template <class T>
std::vector<T> sorted_copy(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// The value at fraction of the way through sorted values (nearest rank).
template <class T>
T at_fraction(const std::vector<T>& sorted, double fraction) {
    // Needs at least one value: size() - 1 wraps around on an empty vector, so print tests for
    // that first. Adding 0.5 rounds to the nearest index: with 200 values, 0.99 gives 197.51, so
    // index 197.
    return sorted[std::min(sorted.size() - 1, size_t(fraction * double(sorted.size() - 1) + 0.5))];
}
}  // namespace

void PlayReport::snapshot_at(int frame) {
    std::lock_guard lock(mutex_);
    // operator[] inserts an entry without pixels, which frame_decoded takes as a request; an entry
    // already there is left alone.
    snapshots_[frame];
}

const SurfacePicture* PlayReport::snapshot(int frame) const {
    std::lock_guard lock(mutex_);
    auto it = snapshots_.find(frame);
    // The pointer stays valid after the lock is released because map nodes do not move, entries
    // are not erased here and pixels are filled once.
    return it == snapshots_.end() || it->second.pixels.empty() ? nullptr : &it->second;
}

void PlayReport::trace(const std::string& text) const {
    if (trace_) trace_->event(text);
}

void PlayReport::frame_decoded(int frame, FrameFate fate, int sync) {
    const double played = audio_played_ms();
    if (trace_) {
        // Indexed by int(fate), so the order has to match the enumerators of FrameFate.
        static const char* const FATES[] = {"shown", "unseen", "flushed", "ff-unseen", "ff-shown"};
        char text[128];
        std::snprintf(text, sizeof text, "frame %d %s clock_ms %.2f heard_ms %.2f", frame,
                      FATES[int(fate)], player.clock_ms.load(), played);
        trace_->event(text);
    }
    std::lock_guard lock(mutex_);
    decoded_ += 1;
    switch (fate) {
    case FrameFate::shown: {
        sync_.push_back(sync);
        const double rate = film_frame_rate();
        // Positive means the picture is ahead of the sound: frame 30 at 15 frames per second
        // belongs at 2000 ms, so 1980 ms heard gives +20. A NaN is kept out because it would break
        // the ordering the sort in print relies on.
        if (!std::isnan(played) && rate > 0) av_ms_.push_back(frame * 1000.0 / rate - played);
        const auto now = std::chrono::steady_clock::now();
        // Only direct neighbours are timed: after frame 7, frame 9 adds no sample, as its gap
        // spans more than one period. At 10 frames per second a gap of 104 ms is stored as +4.
        if (frame == last_shown_ + 1 && rate > 0) {
            const double gap =
                std::chrono::duration<double, std::milli>(now - last_shown_at_).count();
            gap_error_ms_.push_back(gap - 1000.0 / rate);
        }
        last_shown_ = frame;
        last_shown_at_ = now;
    }
        // Fast-forwarded frames enter below this point, so they count as shown but add no sync or
        // timing samples.
        [[fallthrough]];
    case FrameFate::fast_forward_shown: {
        shown_ += 1;
        // Called on the drawing thread right after the frame was drawn: the surface holds it.
        auto it = snapshots_.find(frame);
        if (it != snapshots_.end() && it->second.pixels.empty()) {
            const uint16_t* pixels = display_.surface();
            it->second.width = display_.width();
            it->second.height = display_.height();
            it->second.pixels.assign(pixels, pixels + size_t(display_.width()) * display_.height());
        }
        break;
    }
    case FrameFate::unseen: unseen_ += 1; break;
    case FrameFate::flushed: flushed_ += 1; break;
    // Counted in decoded_ alone, so the shown, unseen and flushed counts need not add up to it.
    case FrameFate::fast_forward_unseen: break;
    }
}

void PlayReport::playback_started() {
    trace("playback start");
    std::lock_guard lock(mutex_);
    // With -2 the next expected frame is -1, so the first frame after a start, even frame 0, is
    // not timed against one shown before it.
    last_shown_ = -2;
    if (playbacks_ == 0) first_start_ = std::chrono::steady_clock::now();
    playbacks_ += 1;
}

void PlayReport::playback_ended(EndReason reason) {
    trace(std::string("playback end ") + end_reason_name(reason));
    std::lock_guard lock(mutex_);
    ended_ += 1;
    end_reason_ = end_reason_name(reason);
    last_end_ = std::chrono::steady_clock::now();
}

void PlayReport::seek_landed(int frame) {
    trace("seek-landed " + std::to_string(frame));
    std::lock_guard lock(mutex_);
    // Landing on the frame right after the last shown one would otherwise record the time of the
    // seek as a gap error.
    last_shown_ = -2;
    seeks_.push_back(frame);
}

void PlayReport::fast_forward_step_taken() {
    trace("ff-step");
    std::lock_guard lock(mutex_);
    fast_forward_steps_ += 1;
}

void PlayReport::frame_damaged(int, int) {
    std::lock_guard lock(mutex_);
    damaged_ += 1;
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
        << "frames_damaged: " << damaged_ << "\n"
        << "fast_forward_steps: " << fast_forward_steps_ << "\n"
        << "playbacks: " << playbacks_ << "\n"
        << "end_reason: " << end_reason_ << "\n"
        << "seeks: " << seeks_.size() << "\n"
        << "seek_frames:";
    for (int frame : seeks_) out << " " << frame;
    out << "\n";
    if (ended_ > 0) {
        // Runs from the first start to the latest end, so time between playbacks is included.
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(last_end_ - first_start_);
        out << "play_ms: " << ms.count() << "\n";
    }
    if (!sync_.empty()) {
        const std::vector<int> sorted = sorted_copy(sync_);
        out << "sync_min: " << sorted.front() << "\n"
            << "sync_median: " << at_fraction(sorted, 0.5) << "\n"
            << "sync_p99: " << at_fraction(sorted, 0.99) << "\n"
            << "sync_max: " << sorted.back() << "\n";
    }
    const AudioReport audio = audio_report();
    out << "audio_bytes_fed: " << audio.audio_bytes_fed << "\n"
        << "pcm_bytes_queued: " << audio.pcm_bytes_queued << "\n"
        << "pcm_bytes_played: " << audio.pcm_bytes_played << "\n"
        << "audio_buffers: " << audio.audio_buffers << "\n"
        << "audio_buffers_unplayed: " << audio.buffers_unplayed << "\n"
        << "sample_rate: " << audio.sample_rate << "\n"
        << "channels: " << audio.channels << "\n"
        << "audio_format: " << audio.format << "\n";
    auto ms = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", v);
        return std::string(text);
    };
    if (!gap_error_ms_.empty()) {
        std::vector<double> size;
        for (double e : gap_error_ms_) size.push_back(std::fabs(e));
        const std::vector<double> sorted = sorted_copy(size);
        out << "frame_gaps: " << sorted.size() << "\n"
            << "frame_gap_error_median_ms: " << ms(at_fraction(sorted, 0.5)) << "\n"
            << "frame_gap_error_p99_ms: " << ms(at_fraction(sorted, 0.99)) << "\n";
    }
    if (!av_ms_.empty()) {
        // Signs are kept here, unlike the gap errors above, so the low end shows pictures furthest
        // behind the sound and the high end those furthest ahead.
        const std::vector<double> sorted = sorted_copy(av_ms_);
        out << "av_frames: " << sorted.size() << "\n"
            << "av_min_ms: " << ms(sorted.front()) << "\n"
            << "av_p01_ms: " << ms(at_fraction(sorted, 0.01)) << "\n"
            << "av_median_ms: " << ms(at_fraction(sorted, 0.5)) << "\n"
            << "av_p99_ms: " << ms(at_fraction(sorted, 0.99)) << "\n"
            << "av_max_ms: " << ms(sorted.back()) << "\n";
    }
}

}  // namespace corvimo
