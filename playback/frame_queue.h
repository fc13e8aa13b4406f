#pragma once
// The 20 frame slots that carry compressed frames from the reader thread to the decoder, first
// in, first out.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace corvimo {

inline constexpr int FRAME_SLOTS = 20;
inline constexpr int32_t MIN_SLOT_BYTES = 48000;
// Zero bytes written after every frame in its slot.
inline constexpr int32_t FRAME_PADDING = 64;

struct FrameSlot {
    std::atomic<uint8_t> in_use{0};  // set from the reader's claim until the slot leaves the queue
    std::vector<uint8_t> data;       // frame capacity plus FRAME_PADDING bytes
    int32_t length = 0;              // the frame's true length
    int32_t frame = 0;               // its number in the file
    FrameSlot* next = nullptr;
};

struct FrameQueue {
    FrameSlot* head = nullptr;
    FrameSlot* tail = nullptr;
    std::atomic<int32_t> count{0};
};

extern FrameSlot frame_slots[FRAME_SLOTS];
extern FrameQueue frame_queue;
// "bufferempty": held for every change of head, tail and count, and for nothing longer.
extern std::mutex queue_lock;
// Held by whoever decodes the head frame, across the decode and the pop, and across a whole
// queue_flush, so the one decoder is never driven by two threads at once.
extern std::mutex decoder_lock;
// Set, holding decoder_lock, while the decoder is set up for a playback: from then on every
// frame that leaves the queue goes through it.
extern bool playback_decoding;

// Frame bytes a slot takes for the largest frame of a file (at least MIN_SLOT_BYTES).
int32_t slot_capacity_for(int32_t largest_frame);
// Sizes every slot for frames of capacity bytes. Only while the queue is empty and no reader runs.
void size_frame_slots(int32_t capacity);
int32_t frame_slot_capacity();

// The head slot, or null when the queue is empty.
FrameSlot* queue_head();
// Removes the head slot. The caller has seen count at least 1.
void queue_pop();

enum class FrameWait { ready, stopped, no_more_frames };
// Waits until the queue holds a frame (blocking until the reader queues one), and gives up when
// stop_requested is set or the reader has ended with the queue empty.
FrameWait wait_for_frame();

// Where a shown frame goes: decoded into output with line_skip.
struct PictureTarget {
    uint16_t* output = nullptr;
    int line_skip = 0;
};

// Decodes a frame of the film (number frame) whose pictures go unseen when unseen is set, so that
// its B-VOPs need not be decoded. Holding decoder_lock.
void decode_queued_frame(const uint8_t* data, int32_t length, int32_t frame, bool unseen);
// Passes over every picture the decoder has handed out; returns how many. Holding decoder_lock.
int32_t drop_pictures();
// count pictures taken elsewhere: the display indexes go on past them. Holding decoder_lock.
void skip_display_indexes(int32_t count);
// The film goes on from another place: the decoder's display order starts afresh and the next
// frame decoded names the display index. Holding decoder_lock.
void restart_display();

enum class TakeResult { taken, flushed, stopped, no_more_frames };
// Takes the next picture in display order, shown into target (or unseen when target is null):
// decodes and pops head frames, waiting for each, until the decoder hands one out, and at the
// film's end takes its last reference. Adds 1 to frame_counter; decoding, popping and taking are
// under decoder_lock. flushed: the queue was emptied between a wait and the lock. sync and the
// picture's display index are handed to the observer.
TakeResult take_head_frame(const PictureTarget* target, int sync);

// Takes two frames off the queue, decoding each without picture output. Returns how many it
// took: fewer when the wait for a frame ended or the queue was emptied meanwhile.
int queue_skip_two();
// Empties the queue; while playback_decoding is set every queued frame is first decoded without
// output, oldest first.
void queue_flush();
// queue_flush for a caller that already holds decoder_lock.
void queue_flush_locked();

}  // namespace corvimo
