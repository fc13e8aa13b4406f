#include "playback/reader_thread.h"

#include <cstring>

#include "avi/avi_reader.h"
#include "platform/sync.h"
#include "playback/frame_queue.h"
#include "playback/player_state.h"

namespace corvimo {

std::mutex reader_pass_lock;

namespace {
Worker reader_worker(&engine_wakeup);

// Longest rest between two looks at the queue and the flags.
constexpr uint32_t REST_MS = 100;

FrameSlot* first_free_slot() {
    for (FrameSlot& slot : frame_slots)
        if (slot.in_use == 0) return &slot;
    return nullptr;
}

void append(FrameSlot* slot) {
    std::lock_guard lock(queue_lock);
    if (!frame_queue.head) {
        frame_queue.head = slot;
    } else {
        frame_queue.tail->next = slot;
    }
    frame_queue.tail = slot;
    frame_queue.count += 1;
    engine_wakeup.notify();
}

// Reads the frame at the cursor into a free slot and queues it. False at the end of the video:
// nothing is queued then.
bool queue_next_frame(AviReader* film) {
    FrameSlot* slot = first_free_slot();
    if (!slot) return true;  // cannot happen while count is below 20; look again next pass
    slot->in_use = 1;
    const int32_t capacity = frame_slot_capacity();
    const int32_t frame = film->frame_cursor;
    const int n = film->next_video_frame(slot->data.data(), capacity);
    if (n < 0) {
        slot->in_use = 0;
        return false;
    }
    std::memset(slot->data.data() + n, 0, FRAME_PADDING);
    slot->length = n;
    slot->frame = frame;
    slot->next = nullptr;
    append(slot);
    return true;
}
}  // namespace

void reader_thread(AviReader* film, Event::Round round, bool for_load, std::stop_token stop) {
    bool first = for_load;
    for (;;) {
        const Wakeup::Ticket ticket = engine_wakeup.ticket();
        std::unique_lock pass(reader_pass_lock);
        if (player.frames_read >= player.frames_remaining) break;
        if (frame_queue.count >= FRAME_SLOTS || (player.paused && !first)) {
            // Rests until a slot frees, the pause ends or a stop (each wakes the engine).
            pass.unlock();
            engine_wakeup.wait(ticket, REST_MS);
        } else {
            if (!queue_next_frame(film)) break;
            player.frames_read += 1;
            first = false;
        }
        if (player.stop_reading || stop.stop_requested()) break;
    }
    stopped_read_event.set(round);
    player.reader_thread_id = 0;
    engine_wakeup.notify();
}

void start_reader(AviReader* film, bool for_load) {
    reader_worker.join();
    player.frames_read = 0;
    player.stop_reading = false;
    const Event::Round round = stopped_read_event.reset();
    player.reader_thread_id = next_thread_id();
    reader_worker.start([film, round, for_load](std::stop_token stop) {
        reader_thread(film, round, for_load, std::move(stop));
    });
}

void wait_for_reader_end() { reader_worker.join(); }

}  // namespace corvimo
