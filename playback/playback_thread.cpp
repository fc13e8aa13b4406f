#include "playback/playback_thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "avi/avi_reader.h"
#include "decoder/decoder.h"
#include "platform/display.h"
#include "platform/ui.h"
#include "playback/clock.h"
#include "playback/film_loading.h"
#include "playback/layout.h"
#include "playback/player_state.h"
#include "playback/reader_thread.h"

namespace corvimo {

namespace {
Worker playback_worker(&engine_wakeup);

// The playback thread's buffer for the frames fast forward reads; used under film_lock.
std::vector<uint8_t> fast_forward_buffer;

uint32_t now() { return services.tick_source(); }

void show_command_bar(bool show) {
    if (services.ui) services.ui->show_command_bar(show);
}

// Where this playback's shown frames go; null when there is no surface to draw on.
const PictureTarget* make_target(uint16_t* surface, const Layout& layout, PictureTarget& target) {
    if (!surface) return nullptr;
    target.output = surface + layout.offset();
    target.line_skip = layout.line_skip;
    return &target;
}

// Longest hold between two looks at the clock, and while a paused clock stands still.
constexpr uint32_t HOLD_WAIT_MS = 100;
constexpr uint32_t PAUSED_WAIT_MS = 250;

// The clock as this playback's loop reads it.
class LoopClock {
public:
    LoopClock(double frames_per_second, int32_t frame_count)
        : fps_(frames_per_second), frame_count_(frame_count),
          follower_(std::max(5 * 1000.0 / frames_per_second, 200.0)) {}

    struct Reading {
        double ms;
        int32_t frame_counter;
    };
    // Reads the clock: film ms from the starting point, and AudioClock from it, with the
    // frame_counter of the same starting point.
    Reading update() {
        const uint32_t tick = now();
        const CountReading count = read_count(tick);
        double ms = count.time_ms;
        if (!player.time_clock && audio_hooks.position) {
            SoundPosition sound;
            audio_hooks.position(sound);
            // The starting point: frames_remaining counts the frames from it to the film's end.
            const double origin = frame_ms(frame_count_ - count.frames_remaining, fps_);
            ms = follower_.clock_ms(sound, origin, steady_ns(), tick, player.paused);
        }
        player.clock_ms = ms;
        player.AudioClock = frame_at(ms, fps_);
        return {ms, count.frame_counter};
    }
    // How long a hold at a reading may wait: until the clock reaches frame_counter's frame.
    // Paused, both clocks stand (the sound device stops with the player), and a resume wakes it.
    uint32_t hold_ms(const Reading& at) const {
        if (player.paused) return PAUSED_WAIT_MS;
        const double until = frame_ms(at.frame_counter, fps_) - at.ms;
        return uint32_t(std::clamp(std::ceil(until), 1.0, double(HOLD_WAIT_MS)));
    }
    uint32_t period_ms() const { return uint32_t(std::clamp(1000.0 / fps_, 1.0, 2000.0)); }

private:
    const double fps_;
    const int32_t frame_count_;
    SoundFollower follower_;
};

// The wait for a frame has ended without one: why the loop ends. A skip of two that found only
// the film's last frame has played the film through.
EndReason no_frame_reason() {
    if (player.stop_requested) return EndReason::stop;
    return played_to_end() ? EndReason::end_of_file : EndReason::no_more_frames;
}

EndReason playback_loop(const PictureTarget* target, LoopClock& clock) {
    if (player.frames_remaining <= 0) return EndReason::end_of_file;
    for (;;) {
        const Wakeup::Ticket ticket = engine_wakeup.ticket();
        if (player.stop_requested) return EndReason::stop;
        // Fast forward keeps the clock where its steps put it.
        const LoopClock::Reading at =
            player.fast_forward ? LoopClock::Reading{0.0, player.frame_counter} : clock.update();
        const int16_t d = sync_difference(at.frame_counter, player.AudioClock);
        switch (sync_action(d)) {
        case SyncAction::show: {
            const TakeResult result = take_head_frame(target, d);
            if (result == TakeResult::stopped || result == TakeResult::no_more_frames)
                return no_frame_reason();
            break;
        }
        case SyncAction::skip_two:
            if (queue_skip_two() < 2 && wait_for_frame() != FrameWait::ready)
                return no_frame_reason();
            break;
        case SyncAction::hold:
            if (player.fast_forward) {
                if (!fast_forward_step(target)) return EndReason::end_of_file;
                // One step per frame period, unless a command comes first.
                engine_wakeup.wait(engine_wakeup.ticket(), clock.period_ms());
            } else {
                engine_wakeup.wait(ticket, clock.hold_ms(at));
            }
            break;
        }
        if (played_to_end()) return EndReason::end_of_file;
    }
}

void start_keepalive() {
    if (player.keepalive_timer != 0) {
        if (services.kill_keepalive_timer) services.kill_keepalive_timer(player.keepalive_timer);
        player.keepalive_timer = 0;
    }
    if (player.opt_keepalive && services.start_keepalive_timer)
        player.keepalive_timer = services.start_keepalive_timer();
}

void end_sequence(EndReason reason, bool audio_started, Event::Round stopped_round) {
    if (services.display) services.display->end_draw();
    {
        // Under film_lock, so that a seek either restarts its reader before this or sees the stop.
        std::lock_guard guard(film_lock);
        player.stop_reading = true;
        player.stop_requested = true;
    }
    if (audio_started && audio_hooks.wait_end) audio_hooks.wait_end();
    stopped_read_event.wait();
    show_command_bar(true);
    {
        std::lock_guard decoding(decoder_lock);
        queue_flush_locked();
        release_decoder();
        playback_decoding = false;
        player.playback_thread_id = 0;
    }
    player.time_clock = false;
    if (services.observer) services.observer->playback_ended(reason);
    stopped_event.set(stopped_round);
    load_file();
}
}  // namespace

bool start_playback() {
    if (player.playback_thread_id != 0) return false;
    playback_worker.join();
    if (!film_loaded()) return false;
    player.stop_requested = false;
    const Event::Round round = stopped_event.reset();
    player.playback_thread_id = next_thread_id();
    playback_worker.start([round](std::stop_token) { playback_thread(round); });
    return true;
}

void wait_for_playback_thread() { playback_worker.join(); }

void playback_thread(Event::Round stopped_round) {
    if (services.observer) services.observer->playback_started();
    player.paused = false;
    int setup = 0;
    {
        std::lock_guard decoding(decoder_lock);
        setup = setup_decoder(false);
        restart_display();
        playback_decoding = setup == 0;
    }
    if (setup != 0) {
        // The stores the load had cannot be had again: nothing plays, and the window says why.
        end_sequence(EndReason::stop, false, stopped_round);
        refuse_playback(setup);
        return;
    }
    // The count starts afresh before the audio thread looks at it; the time clock, standing at 0,
    // starts in every playback: it paces one without sound, and one whose sound has ended or
    // stands still.
    restart_count(std::nullopt, now(), false);
    player.AudioClock = 0;
    const bool audio_started = player.opt_audio && audio_hooks.start && audio_hooks.start();
    time_clock_resume(now());
    player.time_clock = !audio_started;
    start_keepalive();

    const Layout layout = compute_layout(player.frame_width, player.frame_height, player.opt_rotate,
                                         player.opt_double);
    player.bar_hidden = false;
    uint16_t* surface =
        services.display ? services.display->begin_draw(layout.surface_width, layout.surface_height)
                         : nullptr;
    message_box_unless_stopped(std::to_string(reinterpret_cast<intptr_t>(surface)),
                               "buffer address");
    PictureTarget target;
    const PictureTarget* output = make_target(surface, layout, target);
    if (layout.hide_bar) {
        player.bar_hidden = true;
        show_command_bar(false);
    }

    LoopClock clock(film_frame_rate(), film->frame_count);
    const EndReason reason = playback_loop(output, clock);
    end_sequence(reason, audio_started, stopped_round);
}

void toggle_pause() {
    // A resume's time is set before the flag falls: a clock read in between must not take the
    // pause for sound that stood still while playing, and jump ahead by the pause's length.
    if (player.paused) player.resumed_ns = steady_ns();
    const bool was_paused = player.paused.flip();
    if (!was_paused) {
        // The time clock stands from the moment of the pause and keeps the time it has counted.
        time_clock_pause(now());
        sleep_ms(services.pause_settle_ms);
        show_command_bar(true);
    }
    if (!player.paused) {
        if (player.bar_hidden) show_command_bar(false);
        time_clock_resume(now());
    }
}

bool fast_forward_step(const PictureTarget* target) {
    if (!player.paused) {
        toggle_pause();
        queue_flush();
    }
    if (window_wants_film()) return true;  // this pass gives way; the next one steps
    std::lock_guard guard(film_lock);
    if (!player.fast_forward) return true;  // left meanwhile
    std::lock_guard pass(reader_pass_lock);
    // Each step puts the clock back to 0 from now, where it stands.
    time_clock_start(now(), 0.0, false);
    player.AudioClock = 0;
    const int32_t capacity = frame_slot_capacity();
    if (fast_forward_buffer.size() != size_t(capacity) + FRAME_PADDING)
        fast_forward_buffer.assign(size_t(capacity) + FRAME_PADDING, 0);
    for (int i = 0; i < 3; ++i) {
        const int frame = film->frame_cursor;
        const int n = film->next_video_frame(fast_forward_buffer.data(), capacity);
        if (n < 0) return false;
        std::memset(fast_forward_buffer.data() + n, 0, FRAME_PADDING);
        const bool show = i == 2 && target;
        std::lock_guard decoding(decoder_lock);
        decode_queued_frame(fast_forward_buffer.data(), n, frame, !show);
        // Every picture the frame hands out is passed over but the newest, which a step's third
        // frame shows.
        const int32_t taken = show ? take_all_pictures(target->output, 1, target->line_skip)
                                   : take_all_pictures(nullptr, 0, 0);
        const bool shown = show && taken > 0;
        skip_display_indexes(taken);
        if (services.observer)
            services.observer->frame_decoded(
                frame, shown ? FrameFate::fast_forward_shown : FrameFate::fast_forward_unseen, 0);
    }
    count_frames(3);
    if (services.observer) services.observer->fast_forward_step_taken();
    return true;
}

void message_box_unless_stopped(const std::string& text, const std::string& caption) {
    // The UI is taken once: a window being destroyed clears services.ui.
    Ui* const ui = services.ui;
    if (!ui) return;
    // The box has a thread of its own, which this one waits for until the box is dismissed or
    // the playback is being stopped; then the box's thread is told to stop waiting and is joined.
    Worker box(&engine_wakeup);
    box.start([ui, text, caption](std::stop_token stop) { ui->message_box(text, caption, stop); });
    for (;;) {
        const Wakeup::Ticket ticket = engine_wakeup.ticket();
        if (!box.running() || player.stop_requested) break;
        engine_wakeup.wait(ticket, HOLD_WAIT_MS);
    }
    box.request_stop();
    box.join();
}

}  // namespace corvimo
