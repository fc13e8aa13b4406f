#include "decoder/packet_threads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "decoder/decoder_state.h"

namespace corvimo {

namespace {

// A worker's own state: a copy of decoder_state taken at each VOP, with its own scratch and
// blend rows.
struct PacketThread {
    DecoderState state;
    uint8_t* rows = nullptr;  // 32-byte aligned: 17 scratch rows, then 32 blend rows
    int32_t rows_stride = 0;  // the luma_stride they were made for
    std::thread thread;
    ~PacketThread() { std::free(rows); }
};

// The workers and one VOP's round of packets. The caller's thread takes packets too; every
// packet goes to the thread that takes its number first. The threads meet through atomics and
// their futex waits: a new round (or the stop) wakes the workers, the last worker to finish
// wakes the caller.
class PacketPool {
public:
    ~PacketPool() { stop(); }

    int count() const { return count_; }
    void set_count(int count) {
        count = std::clamp(count, 1, MAX_PACKET_THREADS);
        if (count == count_) return;
        stop();
        count_ = count;
    }

    void stop() {
        if (workers_.empty()) return;
        stopping_.store(true, std::memory_order_relaxed);
        round_.fetch_add(1, std::memory_order_release);
        round_.notify_all();
        for (auto& w : workers_) w->thread.join();
        workers_.clear();
        stopping_.store(false, std::memory_order_relaxed);
    }

    void decode(std::vector<VideoPacket>& packets) {
        if (count_ > 1 && packets.size() > 1 && workers_.empty()) start();
        if (count_ == 1 || packets.size() == 1 || workers_.empty()) {
            for (VideoPacket& p : packets) decode_packet(p);
            return;
        }
        vop_state_ = decoder_state;
        packets_ = &packets;
        order_by_size(packets);
        next_.store(0, std::memory_order_relaxed);
        busy_.store(int(workers_.size()), std::memory_order_relaxed);
        // One worker is woken here and wakes the others, so that this thread starts on the
        // largest packet at once.
        round_.fetch_add(1, std::memory_order_release);
        round_.notify_one();
        take_packets();
        // The workers still decoding their last packets: the last of them ends the wait.
        for (int busy; (busy = busy_.load(std::memory_order_acquire)) != 0;)
            busy_.wait(busy, std::memory_order_acquire);
        packets_ = nullptr;
    }

private:
    // The workers wait for the rounds after the current one. A thread the system refuses
    // leaves fewer workers (none: the caller's thread decodes every packet).
    void start() {
        const uint32_t now = round_.load(std::memory_order_relaxed);
        for (int k = 1; k < count_; ++k) {
            auto w = std::make_unique<PacketThread>();
            PacketThread* self = w.get();
            try {
                w->thread = std::thread([this, self, now] { run(*self, now); });
            } catch (const std::system_error&) {
                break;
            }
            workers_.push_back(std::move(w));
        }
    }

    // The worker's copy of the state the VOP's macroblocks are decoded with, with its own
    // scratch and blend rows; false when there is no memory for them (the other threads then
    // take the packets).
    bool prepare(PacketThread& w) {
        const DecoderState& s = vop_state_;
        const size_t scratch = (17 * size_t(s.luma_stride) + 31) & ~size_t(31);
        if (w.rows_stride != s.luma_stride) {
            std::free(w.rows);
            w.rows_stride = 0;
            w.rows =
                static_cast<uint8_t*>(std::aligned_alloc(32, scratch + 32 * size_t(s.luma_stride)));
            if (!w.rows) return false;
            w.rows_stride = s.luma_stride;
        }
        w.state = s;
        w.state.scratch = w.rows;
        w.state.blend = w.rows + scratch;
        return true;
    }

    // The packets taken largest first (by their bytes; the last one's run to the frame's
    // end), so that the longest ones start first and the round ends evenly.
    void order_by_size(const std::vector<VideoPacket>& packets) {
        order_.resize(packets.size());
        for (size_t i = 0; i < packets.size(); ++i) order_[i] = i;
        auto bytes = [&](size_t i) {
            const VideoPacket& p = packets[i];
            return (p.marker ? p.marker : p.start.end) - p.start.byte_pointer;
        };
        std::stable_sort(order_.begin(), order_.end(),
                         [&](size_t a, size_t b) { return bytes(a) > bytes(b); });
    }

    void take_packets() {
        std::vector<VideoPacket>& packets = *packets_;
        const size_t n = packets.size();
        for (size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < n;)
            decode_packet(packets[order_[i]]);
    }

    void run(PacketThread& w, uint32_t seen) {
        macroblock_state = &w.state;
        for (;;) {
            round_.wait(seen, std::memory_order_acquire);
            seen = round_.load(std::memory_order_acquire);
            round_.notify_all();
            if (stopping_.load(std::memory_order_relaxed)) return;
            if (prepare(w)) take_packets();
            if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) busy_.notify_one();
        }
    }

    int count_ = 1;
    std::vector<std::unique_ptr<PacketThread>> workers_;
    std::atomic<uint32_t> round_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> busy_{0};
    std::atomic<size_t> next_{0};
    // What the round's packets are decoded with: decoder_state as the VOP's header left it,
    // which the caller's thread changes while the workers copy this.
    DecoderState vop_state_;
    std::vector<VideoPacket>* packets_ = nullptr;
    std::vector<size_t> order_;  // the order the round's packets are taken in
};

PacketPool pool;

}  // namespace

void set_packet_threads(int count) { pool.set_count(count); }
int packet_threads() { return pool.count(); }

int packet_threads_for(int width, int height, unsigned cores) {
    if (cores <= 1 || int64_t(width) * height < 640 * 480) return 1;
    return int(std::min(cores, 8u));
}

void stop_packet_threads() { pool.stop(); }
void decode_packets(std::vector<VideoPacket>& packets) { pool.decode(packets); }

}  // namespace corvimo
