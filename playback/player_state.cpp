/*
 * Defines the single instances of the state the engine's threads share, and keeps the film path
 * behind its own mutex, handing out copies.
 */
#include "playback/player_state.h"

namespace corvimo {

Wakeup engine_wakeup;
PlayerState player;
PlayerServices services;
AudioThreadHooks audio_hooks;
Event stopped_event("Stopped", false);
Event stopped_read_event("StoppedRead", false);

namespace {
std::mutex path_lock;
std::string path_value;
std::atomic<uint32_t> last_thread_id{0};

int utf8_characters(const std::string& text) {
    int n = 0;
    // Skips UTF-8 continuation bytes (10xxxxxx), so "é", bytes C3 A9, counts as one.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

bool set_current_path(const std::string& path) {
    if (utf8_characters(path) > CURRENT_PATH_CHARACTERS) return false;
    std::lock_guard lock(path_lock);
    path_value = path;
    return true;
}

std::string current_path() {
    std::lock_guard lock(path_lock);
    return path_value;
}

const char* end_reason_name(EndReason reason) {
    switch (reason) {
    case EndReason::end_of_file: return "end-of-file";
    case EndReason::stop: return "stop";
    case EndReason::no_more_frames: return "no-more-frames";
    }
    return "unknown";
}

uint32_t next_thread_id() {
    uint32_t id = last_thread_id.fetch_add(1) + 1;
    // After 4294967295 the counter wraps to 0, which would read as no thread running, so 1 is
    // taken instead.
    return id != 0 ? id : last_thread_id.fetch_add(1) + 1;
}

}  // namespace corvimo
