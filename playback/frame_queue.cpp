#include "playback/frame_queue.h"

#include <algorithm>

#include "decoder/decoder.h"
#include "platform/sync.h"
#include "playback/clock.h"
#include "playback/film_loading.h"
#include "playback/player_state.h"

namespace corvimo {

FrameSlot frame_slots[FRAME_SLOTS];
FrameQueue frame_queue;
std::mutex queue_lock;
std::mutex decoder_lock;
bool playback_decoding = false;

namespace {
int32_t slot_capacity = 0;
// The display index of the next picture the decoder hands out; -1 until the first frame after a
// restart names it. Under decoder_lock.
int32_t next_display_index = -1;

// Longest wait between two looks at the queue and the flags.
constexpr uint32_t FRAME_WAIT_MS = 100;

void notify(int frame, FrameFate fate, int sync) {
    if (services.observer) services.observer->frame_decoded(frame, fate, sync);
}

// Shows (or, without target, passes over) the oldest picture the decoder hands out. Holding
// decoder_lock, with a picture waiting.
void show_picture(const PictureTarget* target, int sync) {
    if (target) {
        take_picture(target->output, 1, target->line_skip);
    } else {
        take_picture(nullptr, 0, 0);
    }
    notify(next_display_index, target ? FrameFate::shown : FrameFate::unseen, sync);
    next_display_index += 1;
    count_frames(1);
}
}  // namespace

void decode_queued_frame(const uint8_t* data, int32_t length, int32_t frame, bool unseen) {
    if (next_display_index < 0) next_display_index = frame;
    decode_film_frame(frame, data, length, unseen);
}

void skip_display_indexes(int32_t count) {
    if (next_display_index >= 0) next_display_index += count;
}

int32_t drop_pictures() {
    const int32_t dropped = take_all_pictures(nullptr, 0, 0);
    skip_display_indexes(dropped);
    return dropped;
}

void restart_display() {
    restart_display_order();
    next_display_index = -1;
}

int32_t slot_capacity_for(int32_t largest_frame) { return std::max(largest_frame, MIN_SLOT_BYTES); }

void size_frame_slots(int32_t capacity) {
    if (capacity == slot_capacity) return;
    for (FrameSlot& slot : frame_slots) {
        slot.data.assign(size_t(capacity) + FRAME_PADDING, 0);
        slot.length = 0;
    }
    slot_capacity = capacity;
}

int32_t frame_slot_capacity() { return slot_capacity; }

FrameSlot* queue_head() {
    std::lock_guard lock(queue_lock);
    return frame_queue.head;
}

void queue_pop() {
    std::lock_guard lock(queue_lock);
    FrameSlot* slot = frame_queue.head;
    if (!slot) return;
    frame_queue.head = slot->next;
    frame_queue.count -= 1;
    slot->in_use = 0;
    engine_wakeup.notify();
}

FrameWait wait_for_frame() {
    for (;;) {
        const Wakeup::Ticket ticket = engine_wakeup.ticket();
        if (frame_queue.count >= 1) return FrameWait::ready;
        if (player.stop_requested) return FrameWait::stopped;
        // The reader's id first: a reader started to refill the queue (a seek) is running before
        // the queue it refills is emptied, so an empty queue seen after it means no frame comes.
        bool reader_ended = player.reader_thread_id == 0;
        if (reader_ended && frame_queue.count < 1) return FrameWait::no_more_frames;
        engine_wakeup.wait(ticket, FRAME_WAIT_MS);
    }
}

TakeResult take_head_frame(const PictureTarget* target, int sync) {
    // Frames are decoded from the head until the decoder hands a picture out: a film with
    // B-VOPs hands each reference out one frame later, and some frames hand out two.
    for (;;) {
        {
            std::lock_guard lock(decoder_lock);
            if (pictures_waiting() > 0) {
                show_picture(target, sync);
                return TakeResult::taken;
            }
        }
        switch (wait_for_frame()) {
        case FrameWait::stopped: return TakeResult::stopped;
        case FrameWait::no_more_frames: {
            // The film's last reference is handed out once no frame follows it.
            std::lock_guard lock(decoder_lock);
            if (playback_decoding) finish_pictures();
            if (pictures_waiting() == 0) return TakeResult::no_more_frames;
            show_picture(target, sync);
            return TakeResult::taken;
        }
        case FrameWait::ready: break;
        }
        std::lock_guard lock(decoder_lock);
        FrameSlot* slot = queue_head();
        if (!slot) return TakeResult::flushed;
        decode_queued_frame(slot->data.data(), slot->length, slot->frame, target == nullptr);
        queue_pop();
    }
}

int queue_skip_two() {
    int taken = 0;
    while (taken < 2) {
        TakeResult result = take_head_frame(nullptr, 0);
        if (result != TakeResult::taken) break;
        taken += 1;
    }
    return taken;
}

void queue_flush_locked() {
    const bool decode = playback_decoding;
    for (;;) {
        FrameSlot* slot;
        {
            std::lock_guard lock(queue_lock);
            slot = frame_queue.head;
            if (!slot) {
                frame_queue.tail = nullptr;
                frame_queue.count = 0;
                engine_wakeup.notify();
                return;
            }
        }
        if (decode) {
            decode_queued_frame(slot->data.data(), slot->length, slot->frame, true);
            drop_pictures();
            notify(slot->frame, FrameFate::flushed, 0);
        }
        std::lock_guard lock(queue_lock);
        // The slot is freed last: the reader may claim it, and rewrite its next, at once.
        frame_queue.head = slot->next;
        frame_queue.count -= 1;
        slot->in_use = 0;
    }
}

void queue_flush() {
    std::lock_guard lock(decoder_lock);
    queue_flush_locked();
}

}  // namespace corvimo
