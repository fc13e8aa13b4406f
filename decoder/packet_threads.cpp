#include "decoder/packet_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "decoder/decoder.h"
#include "decoder/decoder_state.h"
#include "decoder/kernels.h"

#if CORVIMO_X86
#include <immintrin.h>
#endif

namespace corvimo {

namespace {

using Clock = std::chrono::steady_clock;

// How long a thread waits by spinning before it sleeps on the futex: longer than the caller's
// work between two rounds when VOPs are decoded back to back (padding, the next header), so that
// a round starts without a wake-up (a futex wake and the sleeper's start cost 30-60 us each).
constexpr auto SPIN = std::chrono::microseconds(250);
// The workers that spin for the next round: those among the last to finish one. The others
// sleep; the first worker to see a round wakes them.
constexpr int SPINNING_WORKERS = 3;

inline void pause() {
#if CORVIMO_X86
    _mm_pause();
#endif
}

// Spins while a holds old, for at most SPIN; false when it still does. It yields the processor
// every few microseconds, so that on a loaded machine the spinning takes no time from the
// threads that decode.
template <class T>
bool spin_while(const std::atomic<T>& a, T old) {
    const Clock::time_point until = Clock::now() + SPIN;
    for (unsigned n = 1; a.load(std::memory_order_seq_cst) == old; ++n) {
        pause();
        if (n % 64 != 0) continue;
        if (Clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

// Sleeps while a holds old, counted in sleeping so that the thread that changes it (and then
// reads the count) knows to wake it.
template <class T>
void sleep_while(const std::atomic<T>& a, T old, std::atomic<int>& sleeping) {
    sleeping.fetch_add(1, std::memory_order_seq_cst);
    a.wait(old, std::memory_order_seq_cst);
    sleeping.fetch_sub(1, std::memory_order_seq_cst);
}

// A worker's own state: a copy of decoder_state taken at each VOP, with its own scratch and
// blend rows.
struct PacketThread {
    DecoderState state;
    uint8_t* rows = nullptr;  // 32-byte aligned: 17 scratch rows, then 32 blend rows
    int32_t rows_stride = 0;  // the luma_stride they were made for
    size_t index = 0;         // 1 .. count - 1
    std::thread thread;
    ~PacketThread() { std::free(rows); }
};

// The workers and one VOP's round of packets. The caller's thread takes packets too: thread k
// its own first, then any left; a packet goes to the thread that sets its flag first. The
// threads meet through atomics, spinning briefly and then on their futexes: a new round (or the
// stop) wakes the workers, the last worker to finish a sleeping caller.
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
        round_.fetch_add(1, std::memory_order_seq_cst);
        round_.notify_all();
        for (auto& w : workers_) w->thread.join();
        workers_.clear();
        stopping_.store(false, std::memory_order_relaxed);
    }

    void decode(std::vector<VideoPacket>& packets, bool pad) {
        if (count_ > 1 && packets.size() > 1 && workers_.empty()) start();
        if (count_ == 1 || packets.size() == 1 || workers_.empty()) {
            for (VideoPacket& p : packets) decode_packet(p);
            if (pad) pad_macroblock_rows(0, decoder_state.mb_height);
            return;
        }
        pad_ = pad;
        vop_state_ = decoder_state;
        packets_ = &packets;
        order_by_size(packets);
        if (taken_size_ < packets.size()) {
            taken_ = std::make_unique<std::atomic<uint8_t>[]>(packets.size());
            taken_size_ = packets.size();
        }
        for (size_t i = 0; i < packets.size(); ++i) taken_[i].store(0, std::memory_order_relaxed);
        busy_.store(int(workers_.size()), std::memory_order_relaxed);
        // Workers spin after this round only when the rounds follow each other closely.
        const Clock::time_point start = Clock::now();
        spin_next_.store(start - last_end_ < SPIN, std::memory_order_relaxed);
        round_.fetch_add(1, std::memory_order_seq_cst);
        // A spinning worker sees the round at once and wakes the sleeping ones, so that this
        // thread starts on its packets at once; with none spinning this one wakes them.
        if (spinning_.load(std::memory_order_seq_cst) == 0) wake_sleepers();
        take_packets(0);
        // The workers still decoding their last packets: the last of them ends the wait.
        for (int busy; (busy = busy_.load(std::memory_order_seq_cst)) != 0;) {
            if (spin_while(busy_, busy)) continue;
            caller_sleeping_.store(true, std::memory_order_seq_cst);
            for (int b; (b = busy_.load(std::memory_order_seq_cst)) != 0;)
                busy_.wait(b, std::memory_order_seq_cst);
            caller_sleeping_.store(false, std::memory_order_relaxed);
        }
        last_end_ = Clock::now();
        if (pad) pad_shared_rows(packets);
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
            self->index = size_t(k);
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

    // The macroblock rows that lie wholly in packet p, first .. last - 1.
    static std::pair<int, int> own_rows(const VideoPacket& p) {
        const int width = macroblock_state->mb_width;
        return {(p.first + width - 1) / width, std::max(p.end / width, 0)};
    }

    void decode_and_pad(VideoPacket& p) {
        decode_packet(p);
        if (!pad_) return;
        const auto [first, last] = own_rows(p);
        if (first < last) pad_macroblock_rows(first, last);
    }

    // After the round: the rows no packet holds wholly (those two packets share, or none).
    void pad_shared_rows(const std::vector<VideoPacket>& packets) {
        int padded = 0;  // rows before this one are padded or some packet's
        for (const VideoPacket& p : packets) {
            const auto [first, last] = own_rows(p);
            if (first >= last) continue;
            if (first > padded) pad_macroblock_rows(padded, first);
            padded = std::max(padded, last);
        }
        if (padded < decoder_state.mb_height) pad_macroblock_rows(padded, decoder_state.mb_height);
    }

    // Thread k (the caller 0) first decodes packets k, k + T, ... of T threads, so that a
    // thread decodes the same rows from VOP to VOP and finds their references in its own
    // caches; then any packet left, largest first.
    void take_packets(size_t k) {
        std::vector<VideoPacket>& packets = *packets_;
        const size_t n = packets.size(), t = workers_.size() + 1;
        for (size_t i = k; i < n; i += t)
            if (!taken_[i].exchange(1, std::memory_order_relaxed)) decode_and_pad(packets[i]);
        for (size_t j = 0; j < n; ++j)
            if (!taken_[order_[j]].exchange(1, std::memory_order_relaxed))
                decode_and_pad(packets[order_[j]]);
    }

    void wake_sleepers() {
        if (sleeping_.load(std::memory_order_seq_cst) > 0) round_.notify_all();
    }

    // Waits for the round after seen: spinning first when spin (counted in spinning_, so that
    // the caller leaves the waking to this thread), then sleeping.
    void await_round(uint32_t seen, bool spin) {
        if (spin) {
            spinning_.fetch_add(1, std::memory_order_seq_cst);
            const bool seen_round = spin_while(round_, seen);
            spinning_.fetch_sub(1, std::memory_order_seq_cst);
            if (seen_round) return;
        }
        while (round_.load(std::memory_order_seq_cst) == seen) sleep_while(round_, seen, sleeping_);
    }

    void run(PacketThread& w, uint32_t seen) {
        macroblock_state = &w.state;
        for (bool spin = false;;) {
            await_round(seen, spin);
            seen = round_.load(std::memory_order_acquire);
            wake_sleepers();
            if (stopping_.load(std::memory_order_relaxed)) return;
            if (prepare(w)) take_packets(w.index);
            const bool spin_next = spin_next_.load(std::memory_order_relaxed);
            const int left = busy_.fetch_sub(1, std::memory_order_seq_cst) - 1;
            if (left == 0 && caller_sleeping_.load(std::memory_order_seq_cst)) busy_.notify_one();
            spin = spin_next && left < SPINNING_WORKERS;
        }
    }

    int count_ = 1;
    std::vector<std::unique_ptr<PacketThread>> workers_;
    std::atomic<uint32_t> round_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> busy_{0};
    std::unique_ptr<std::atomic<uint8_t>[]> taken_;
    size_t taken_size_ = 0;
    // The workers spinning for the next round, those sleeping on it, and whether the caller
    // sleeps on busy_; whether workers spin after the current round.
    std::atomic<int> spinning_{0}, sleeping_{0};
    std::atomic<bool> caller_sleeping_{false}, spin_next_{false};
    Clock::time_point last_end_{};  // when the last round ended (the caller's thread's)
    // What the round's packets are decoded with: decoder_state as the VOP's header left it,
    // which the caller's thread changes while the workers copy this.
    DecoderState vop_state_;
    std::vector<VideoPacket>* packets_ = nullptr;
    bool pad_ = false;           // whether the round's packets pad their rows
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
void decode_packets(std::vector<VideoPacket>& packets, bool pad) { pool.decode(packets, pad); }

}  // namespace corvimo
