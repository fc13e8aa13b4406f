#include "playback/playback_thread.h"

#include <cstring>
#include <memory>
#include <new>
#include <thread>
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
std::mutex playback_handle_lock;
std::thread playback_handle;
thread_local bool on_playback_thread = false;

std::mutex box_lock;
std::thread box_thread;
std::shared_ptr<std::atomic<bool>> box_done;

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

void update_time_clock() {
    player.AudioClock = time_clock(player.frames_remaining, now() - player.tick_start,
                                   player.tick_duration);
}

// The wait for a frame has ended without one: why the loop ends.
EndReason no_frame_reason() {
    return player.stop_requested ? EndReason::stop : EndReason::no_more_frames;
}

EndReason playback_loop(const PictureTarget* target) {
    if (player.frames_remaining <= 0) return EndReason::end_of_file;
    for (;;) {
        if (player.stop_requested) return EndReason::stop;
        if (player.time_clock) update_time_clock();
        const int16_t d = sync_difference(player.frame_counter, player.AudioClock);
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
            if (player.fast_forward && !fast_forward_step(target)) return EndReason::end_of_file;
            sleep_ms(0);
            break;
        }
        if (player.frame_counter >= player.frames_remaining) return EndReason::end_of_file;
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
    std::lock_guard lock(playback_handle_lock);
    if (player.playback_thread_id != 0) return false;
    if (playback_handle.joinable()) playback_handle.join();
    if (!film_loaded()) return false;
    player.stop_requested = false;
    const Event::Round round = stopped_event.reset();
    player.playback_thread_id = next_thread_id();
    playback_handle = std::thread(playback_thread, round);
    return true;
}

void wait_for_playback_thread() {
    if (on_playback_thread) return;
    std::lock_guard lock(playback_handle_lock);
    if (playback_handle.joinable()) playback_handle.join();
}

void playback_thread(Event::Round stopped_round) {
    on_playback_thread = true;
    if (services.observer) services.observer->playback_started();
    player.paused = false;
    {
        std::lock_guard decoding(decoder_lock);
        setup_decoder(false);
        restart_display();
        playback_decoding = true;
    }
    player.frame_counter = 0;
    player.AudioClock = 0;
    const bool audio_started = player.opt_audio && audio_hooks.start && audio_hooks.start();
    if (!audio_started) {
        player.tick_duration = tick_duration_for(player.frames_remaining, film_frame_rate());
        player.tick_start = now();
        player.time_clock = true;
    }
    start_keepalive();

    const Layout layout = compute_layout(player.frame_width, player.frame_height,
                                         player.opt_rotate, player.opt_double);
    player.bar_hidden = false;
    uint16_t* surface = services.display
                            ? services.display->begin_draw(layout.surface_width, layout.surface_height)
                            : nullptr;
    message_box_unless_stopped(std::to_string(reinterpret_cast<intptr_t>(surface)),
                               "buffer address");
    PictureTarget target;
    const PictureTarget* output = make_target(surface, layout, target);
    if (layout.hide_bar) {
        player.bar_hidden = true;
        show_command_bar(false);
    }
    player.frame_counter = 0;

    const EndReason reason = playback_loop(output);
    end_sequence(reason, audio_started, stopped_round);
}

void toggle_pause() {
    bool was_paused = player.paused;
    while (!player.paused.compare_exchange_weak(was_paused, !was_paused)) {
    }
    if (!was_paused) {
        if (player.time_clock) {
            // Taken and cleared in one step, so no frame counted meanwhile is lost.
            const int32_t counted = player.frame_counter.exchange(0);
            const int32_t remaining = player.frames_remaining.fetch_sub(counted) - counted;
            player.tick_duration = tick_duration_for(remaining, film_frame_rate());
        }
        sleep_ms(services.pause_settle_ms);
        show_command_bar(true);
    }
    if (!player.paused) {
        if (player.bar_hidden) show_command_bar(false);
        if (player.time_clock) player.tick_start = now();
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
    player.tick_start = now();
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
        const int32_t waiting = pictures_waiting();
        bool shown = false;
        for (int32_t k = 0; k < waiting; ++k) {
            const bool last = show && k == waiting - 1;
            take_picture(last ? target->output : nullptr, last ? 1 : 0, last ? target->line_skip : 0);
            shown = shown || last;
        }
        skip_display_indexes(waiting);
        if (services.observer)
            services.observer->frame_decoded(
                frame, shown ? FrameFate::fast_forward_shown : FrameFate::fast_forward_unseen, 0);
    }
    player.frame_counter += 3;
    if (services.observer) services.observer->fast_forward_step_taken();
    return true;
}

void message_box_unless_stopped(const std::string& text, const std::string& caption) {
    // The UI is taken once: a window being destroyed clears services.ui.
    Ui* const ui = services.ui;
    if (!ui) return;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(box_lock);
        if (box_thread.joinable()) {
            // A box from before that is still waiting for its dismissal is left to it.
            if (*box_done) {
                box_thread.join();
            } else {
                box_thread.detach();
            }
        }
        box_done = done;
        box_thread = std::thread([ui, text, caption, done] {
            ui->message_box(text, caption);
            *done = true;
        });
    }
    while (!*done && !player.stop_requested) sleep_ms(1);
}

}  // namespace corvimo

namespace corvimo {
void finish_message_boxes() {
    std::lock_guard lock(box_lock);
    if (!box_thread.joinable()) return;
    if (*box_done) {
        box_thread.join();
    } else {
        box_thread.detach();
    }
}
}  // namespace corvimo
