#include "playback/transport.h"

#include "avi/avi_reader.h"
#include "playback/clock.h"
#include "playback/film_loading.h"
#include "playback/frame_queue.h"
#include "playback/playback_thread.h"
#include "playback/player_state.h"
#include "playback/reader_thread.h"

namespace corvimo {

namespace {
// A playback that the audio clock paces: its audio decoder takes its input afresh.
bool audio_playing() { return player.playback_thread_id != 0 && !player.time_clock; }

// Counters and clock from a new starting point at the film's frame_cursor. Called holding
// reader_pass_lock (which guards frames_read against the reader), with the queue empty.
void restart_counters() {
    player.frames_read = 0;
    restart_count(film->frame_count - film->frame_cursor, services.tick_source(), !player.paused);
}

// A reader that has queued its film's last frame has ended: start one to refill the queue from
// the new starting point, unless the playback is ending. Started before the queue is emptied, so
// a playback waiting for a frame never sees an empty queue with no reader. With no playback,
// stop_requested stops nothing (an Open dialog cancelled while nothing played leaves it set).
void ensure_reader() {
    const bool playback_ending = player.playback_thread_id != 0 && player.stop_requested;
    if (player.reader_thread_id == 0 && !playback_ending) start_reader(film);
}
}  // namespace

namespace {
// A seek: paused around the move, the audio input closed and reopened, the queue emptied, the
// counters restarted from where move() put the film's frame cursor (it returns the audio bytes
// from there to the end).
template <class Move>
void seek_with(Move move) {
    WindowFilmLock guard;
    if (!film) return;
    toggle_pause();
    const bool audio = audio_playing();
    if (audio && audio_hooks.input_close) audio_hooks.input_close();
    int32_t landed = 0;
    {
        std::lock_guard pass(reader_pass_lock);
        ensure_reader();
        {
            // The frames that follow the landing are from another place of the film.
            std::lock_guard decoding(decoder_lock);
            queue_flush_locked();
            restart_display();
        }
        player.audio_base = double(move());
        landed = film->frame_cursor;  // before the reader, let go below, moves it on
        restart_counters();
    }
    if (audio && audio_hooks.input_open) audio_hooks.input_open();
    toggle_pause();
    if (services.observer) services.observer->seek_landed(landed);
}
}  // namespace

void seek_relative(int delta_percent) {
    seek_with([delta_percent] {
        const double position = double(film->frame_cursor) / film->frame_count;
        const int percent = truncate_to_int32(position * 100.0001 + delta_percent);
        return film->seek_percent(percent);
    });
}

void seek_to_frame(int frame, bool forward) {
    seek_with([frame, forward] { return film->seek_frame(frame, forward); });
}

void toggle_fast_forward() {
    WindowFilmLock guard;
    if (!player.fast_forward) {
        player.fast_forward = true;
        return;
    }
    player.fast_forward = false;
    if (film) {
        std::lock_guard pass(reader_pass_lock);
        ensure_reader();
        restart_counters();
        if (player.opt_audio) {
            // The input closes before the reader's audio cursor moves, so no byte read from the
            // new position can go to the old input and be dropped with it.
            const bool audio = audio_playing() && audio_hooks.input_close && audio_hooks.input_open;
            if (audio) audio_hooks.input_close();
            player.audio_base = double(film->sync_audio_to_cursor());
            if (audio) audio_hooks.input_open();
        }
    }
    toggle_pause();
}

void stop_playback() {
    if (player.playback_thread_id != 0) {
        player.paused = false;
        player.stop_requested = true;
        stopped_event.wait();
    } else if (film_loaded()) {
        load_file();
    }
}

void close_player() {
    if (player.playback_thread_id != 0) {
        player.paused = false;
        player.stop_requested = true;
    }
    wait_for_playback_thread();
    {
        WindowFilmLock guard;
        player.stop_reading = true;
        wait_for_reader_end();
    }
    if (player.keepalive_timer != 0 && services.kill_keepalive_timer)
        services.kill_keepalive_timer(player.keepalive_timer);
    player.keepalive_timer = 0;
}

}  // namespace corvimo
