#include "platform/wave_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvimo::wave {
namespace {

using namespace std::chrono_literals;

// What the callback was told, in order.
struct Recorder {
    struct Message {
        unsigned message;
        WaveHeader* header;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Message> messages;
    size_t done = 0;
    // Optional work the callback does for each finished buffer, as the player's callback does.
    void (*on_done)(Recorder&, HWAVEOUT, WaveHeader*) = nullptr;
    std::vector<MMRESULT> results;  // what on_done's calls returned

    static void callback(HWAVEOUT handle, unsigned message, uintptr_t instance, uintptr_t param1,
                         uintptr_t param2) {
        auto& self = *reinterpret_cast<Recorder*>(instance);
        EXPECT_EQ(param2, 0u);
        auto* header = message == WOM_DONE ? reinterpret_cast<WaveHeader*>(param1) : nullptr;
        if (header != nullptr && self.on_done != nullptr) self.on_done(self, handle, header);
        std::lock_guard lock(self.mutex);
        self.messages.push_back({message, header});
        if (message == WOM_DONE) ++self.done;
        self.changed.notify_all();
    }

    bool wait_done(size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return done >= count; });
    }
    std::vector<Message> taken() {
        std::lock_guard lock(mutex);
        return messages;
    }
};

WaveFormat pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    uint16_t align = uint16_t(channels * bits / 8);
    return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// Buffers of the given sizes, with no zero byte in them, so that the device's silence (zeros)
// can be told apart from what was written.
struct Buffers {
    std::vector<std::vector<char>> data;
    std::vector<WaveHeader> headers;

    explicit Buffers(const std::vector<size_t>& sizes) : data(sizes.size()), headers(sizes.size()) {
        for (size_t b = 0; b < sizes.size(); ++b) {
            data[b].resize(sizes[b]);
            for (size_t i = 0; i < sizes[b]; ++i) data[b][i] = char(1 + (i * 7 + b * 31) % 255);
            headers[b] = WaveHeader{
                data[b].data(), uint32_t(sizes[b]), uint32_t(sizes[b]), b, 0, 0, nullptr, 0};
        }
    }
    std::string joined(size_t count) const {
        std::string all;
        for (size_t b = 0; b < count; ++b) all.append(data[b].begin(), data[b].end());
        return all;
    }
};

class WaveOutTest : public ::testing::Test {
protected:
    void use_disk_driver() {
        disk_file_ = (std::filesystem::temp_directory_path() /
                      ("corvimo-wave-" + std::to_string(::getpid()) + ".raw"))
                         .string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", disk_file_.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);  // faster than real time, so the tests are short
    }
    // What reached the device, without the silence played where nothing was queued.
    std::string played_without_silence() const {
        std::ifstream in(disk_file_, std::ios::binary);
        std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_FALSE(all.empty()) << "the disk driver wrote nothing to " << disk_file_;
        std::erase(all, '\0');
        return all;
    }
    void TearDown() override {
        if (!disk_file_.empty()) std::filesystem::remove(disk_file_);
    }

    HWAVEOUT open(const WaveFormat& format) {
        HWAVEOUT handle = nullptr;
        EXPECT_EQ(waveOutOpen(&handle, WAVE_MAPPER, &format, Recorder::callback,
                              reinterpret_cast<uintptr_t>(&recorder_),
                              CALLBACK_FUNCTION | WAVE_ALLOWSYNC),
                  MMSYSERR_NOERROR);
        return handle;
    }
    void write_all(HWAVEOUT handle, Buffers& buffers) {
        for (WaveHeader& h : buffers.headers) {
            ASSERT_EQ(waveOutPrepareHeader(handle, &h, sizeof h), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(handle, &h, sizeof h), MMSYSERR_NOERROR);
        }
    }
    // Each header came back once with WOM_DONE, in the order written, between open and close.
    void expect_each_done_once_in_order(Buffers& buffers) {
        std::vector<Recorder::Message> messages = recorder_.taken();
        ASSERT_EQ(messages.size(), buffers.headers.size() + 2);
        EXPECT_EQ(messages.front().message, WOM_OPEN);
        EXPECT_EQ(messages.back().message, WOM_CLOSE);
        for (size_t b = 0; b < buffers.headers.size(); ++b) {
            EXPECT_EQ(messages[b + 1].message, WOM_DONE);
            EXPECT_EQ(messages[b + 1].header, &buffers.headers[b]) << "buffer " << b;
            EXPECT_EQ(buffers.headers[b].flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
            EXPECT_EQ(buffers.headers[b].user, b) << "the user word is the caller's";
        }
    }

    Recorder recorder_;
    std::string disk_file_;
};

// The bytes that reached the device are the buffers written, whole, in order, nothing doubled;
// odd sizes, an empty buffer and buffers longer than the device's buffer included.
TEST_F(WaveOutTest, DiskDriverReceivesExactlyTheBuffersInOrder) {
    use_disk_driver();
    HWAVEOUT handle = open(pcm(2, 44100, 16));
    ASSERT_NE(handle, nullptr);
    Buffers buffers({4096, 3, 0, 17000, 4, 1, 9000, 4608});
    write_all(handle, buffers);
    ASSERT_TRUE(recorder_.wait_done(buffers.headers.size()));
    for (WaveHeader& h : buffers.headers) {
        EXPECT_EQ(waveOutUnprepareHeader(handle, &h, sizeof h), MMSYSERR_NOERROR);
        EXPECT_EQ(h.flags & WHDR_PREPARED, 0u);
    }
    EXPECT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    expect_each_done_once_in_order(buffers);
    EXPECT_EQ(played_without_silence(), buffers.joined(buffers.headers.size()));
}

// 8-bit sound: silence is 0x80, and the bytes pass unchanged.
TEST_F(WaveOutTest, DiskDriverPlaysEightBitMono) {
    use_disk_driver();
    HWAVEOUT handle = open(pcm(1, 8000, 8));
    ASSERT_NE(handle, nullptr);
    Buffers buffers({100, 1000});
    for (auto& d : buffers.data) std::replace(d.begin(), d.end(), char(0x80), char(0x81));
    write_all(handle, buffers);
    ASSERT_TRUE(recorder_.wait_done(2));
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    std::ifstream in(disk_file_, std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::erase(all, char(0x80));
    EXPECT_EQ(all, buffers.joined(2));
}

// Reset returns every pending buffer through the callback before it returns, in order; nothing
// of them is played afterwards; then the headers can be unprepared and the device closed.
TEST_F(WaveOutTest, ResetReturnsEveryPendingBufferBeforeClose) {
    use_disk_driver();
    setenv("SDL_DISKAUDIODELAY", "50", 1);  // slower than real time: most buffers still wait
    HWAVEOUT handle = open(pcm(2, 44100, 16));
    ASSERT_NE(handle, nullptr);
    Buffers buffers(std::vector<size_t>(40, 4096));
    write_all(handle, buffers);
    ASSERT_TRUE(recorder_.wait_done(1));
    EXPECT_EQ(waveOutClose(handle), WAVERR_STILLPLAYING) << "close refuses while buffers wait";
    WaveHeader& queued = buffers.headers.back();
    EXPECT_EQ(waveOutUnprepareHeader(handle, &queued, sizeof queued), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutWrite(handle, &queued, sizeof queued), WAVERR_STILLPLAYING) << "queued once";

    ASSERT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(recorder_.taken().size(), buffers.headers.size() + 1)
        << "all back before reset returned";
    for (WaveHeader& h : buffers.headers) {
        EXPECT_EQ(waveOutUnprepareHeader(handle, &h, sizeof h), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    expect_each_done_once_in_order(buffers);
    std::string played = played_without_silence();
    EXPECT_LT(played.size(), buffers.joined(40).size()) << "reset came before the end";
    EXPECT_EQ(played, buffers.joined(40).substr(0, played.size())) << "what played is a prefix";
}

// The player's callback unprepares and frees each buffer; a callback may also queue more.
// Reset and close from inside the callback would wait for themselves and are refused.
TEST_F(WaveOutTest, CallbackMayUnprepareAndWriteButNotResetOrClose) {
    use_disk_driver();
    HWAVEOUT handle = open(pcm(2, 22050, 16));
    ASSERT_NE(handle, nullptr);
    static Buffers more({800});
    more.headers[0].user = 99;
    recorder_.on_done = [](Recorder& r, HWAVEOUT h, WaveHeader* header) {
        MMRESULT unprepared = waveOutUnprepareHeader(h, header, sizeof *header);
        MMRESULT reset = waveOutReset(h);
        MMRESULT closed = waveOutClose(h);
        MMRESULT written = MMSYSERR_NOERROR;
        if (header->user == 0) {  // the first buffer queues one more
            waveOutPrepareHeader(h, &more.headers[0], sizeof(WaveHeader));
            written = waveOutWrite(h, &more.headers[0], sizeof(WaveHeader));
        }
        std::lock_guard lock(r.mutex);
        r.results.insert(r.results.end(), {unprepared, reset, closed, written});
    };
    Buffers buffers({2000, 3000});
    write_all(handle, buffers);
    ASSERT_TRUE(recorder_.wait_done(3));
    ASSERT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    std::vector<MMRESULT> expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), {MMSYSERR_NOERROR, MMSYSERR_HANDLEBUSY, MMSYSERR_HANDLEBUSY,
                                         MMSYSERR_NOERROR});
    }
    EXPECT_EQ(recorder_.results, expected);
    std::string all = buffers.joined(2);
    all.append(more.data[0].begin(), more.data[0].end());
    EXPECT_EQ(played_without_silence(), all);
}

TEST_F(WaveOutTest, HeaderCallsRefuseMisuse) {
    use_disk_driver();
    HWAVEOUT handle = open(pcm(1, 44100, 16));
    ASSERT_NE(handle, nullptr);
    Buffers buffers({64});
    WaveHeader& h = buffers.headers[0];
    EXPECT_EQ(waveOutWrite(handle, &h, sizeof h), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(handle, &h, 32), MMSYSERR_INVALPARAM)
        << "size is sizeof(WaveHeader)";
    EXPECT_EQ(waveOutPrepareHeader(handle, nullptr, sizeof h), MMSYSERR_INVALPARAM);
    WaveHeader no_data{nullptr, 10, 10, 0, 0, 0, nullptr, 0};
    EXPECT_EQ(waveOutPrepareHeader(handle, &no_data, sizeof no_data), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(nullptr, &h, sizeof h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutReset(nullptr), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(reinterpret_cast<HWAVEOUT>(&h)), MMSYSERR_INVALHANDLE);
    ASSERT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutPrepareHeader(handle, &h, sizeof h), MMSYSERR_INVALHANDLE) << "closed";
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_INVALHANDLE) << "closed twice";
}

TEST_F(WaveOutTest, FailedOpensReturnAnErrorNumberAndNoHandle) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Case {
        const char* what;
        WaveFormat format;
        uint32_t device, flags;
        MMRESULT expected;
    } cases[] = {
        {"not PCM",
         {3, 2, 44100, 176400, 4, 16, 0},
         WAVE_MAPPER,
         CALLBACK_FUNCTION,
         WAVERR_BADFORMAT},
        {"no channels", pcm(0, 44100, 16), WAVE_MAPPER, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"24 bits", pcm(2, 44100, 24), WAVE_MAPPER, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"no rate", pcm(2, 0, 16), WAVE_MAPPER, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"block align",
         {1, 2, 44100, 176400, 2, 16, 0},
         WAVE_MAPPER,
         CALLBACK_FUNCTION,
         WAVERR_BADFORMAT},
        {"device 7", pcm(2, 44100, 16), 7, CALLBACK_FUNCTION, MMSYSERR_BADDEVICEID},
        {"window callback", pcm(2, 44100, 16), WAVE_MAPPER, 0x00010000, MMSYSERR_INVALFLAG},
    };
    for (const Case& c : cases) {
        HWAVEOUT handle = reinterpret_cast<HWAVEOUT>(&recorder_);
        EXPECT_EQ(waveOutOpen(&handle, c.device, &c.format, Recorder::callback, 0, c.flags),
                  c.expected)
            << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
    }
    WaveFormat good = pcm(2, 44100, 16);
    HWAVEOUT handle = nullptr;
    EXPECT_EQ(waveOutOpen(&handle, WAVE_MAPPER, &good, nullptr, 0, CALLBACK_FUNCTION),
              MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &good, Recorder::callback, 0, CALLBACK_FUNCTION),
              MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(&handle, WAVE_MAPPER, nullptr, Recorder::callback, 0, CALLBACK_FUNCTION),
              MMSYSERR_INVALPARAM);
    EXPECT_TRUE(recorder_.taken().empty()) << "a failed open calls nobody back";
}

TEST_F(WaveOutTest, OpenWithoutAWorkingDriverFails) {
    setenv("SDL_AUDIODRIVER", "nonexistent", 1);
    WaveFormat format = pcm(2, 44100, 16);
    HWAVEOUT handle = nullptr;
    MMRESULT result =
        waveOutOpen(&handle, WAVE_MAPPER, &format, Recorder::callback, 0, CALLBACK_FUNCTION);
    EXPECT_EQ(result, MMSYSERR_NODRIVER);
    EXPECT_EQ(handle, nullptr);
    // The failure leaves nothing behind: with a driver that works, the next open succeeds.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    handle = open(format);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
}

// The dummy driver takes the sound at the pace it would be heard: half a second of buffers is not
// all handed over much sooner than half a second after the first write.
TEST_F(WaveOutTest, DummyDriverPlaysAtRealTimePace) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HWAVEOUT handle = open(pcm(1, 44100, 16));
    ASSERT_NE(handle, nullptr);
    Buffers buffers(std::vector<size_t>(10, 2205 * 2));  // ten buffers of 50 ms
    auto start = std::chrono::steady_clock::now();
    write_all(handle, buffers);
    ASSERT_TRUE(recorder_.wait_done(10));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 400ms) << "less than 100 ms may be left in the device's own buffer";
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    expect_each_done_once_in_order(buffers);
}

// The position: the PCM played grows with time between device callbacks, never passes what was
// handed to the device, and ends at everything written; silence played for want of PCM is not
// counted.
TEST_F(WaveOutTest, ThePositionCountsThePcmPlayedBetweenCallbacksToo) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HWAVEOUT handle = open(pcm(1, 44100, 16));
    ASSERT_NE(handle, nullptr);
    WavePosition p{};
    ASSERT_EQ(waveOutGetPosition(handle, &p), MMSYSERR_NOERROR);
    EXPECT_EQ(p.bytes_handed, 0u);
    EXPECT_EQ(p.sound_end_ns, 0);
    Buffers buffers(std::vector<size_t>(6, 2205 * 2));  // six buffers of 50 ms
    write_all(handle, buffers);
    uint64_t last = 0;
    bool between_callbacks = false;
    while (!recorder_.wait_done(6, 0ms)) {
        ASSERT_EQ(waveOutGetPosition(handle, &p), MMSYSERR_NOERROR);
        EXPECT_GE(p.bytes_played, last);
        EXPECT_LE(p.bytes_played, p.bytes_handed);
        EXPECT_LE(p.bytes_handed, 6u * 4410);
        between_callbacks =
            between_callbacks || (p.bytes_played > 0 && p.bytes_played < p.bytes_handed);
        last = p.bytes_played;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(between_callbacks);
    std::this_thread::sleep_for(100ms);  // silence only from here
    ASSERT_EQ(waveOutGetPosition(handle, &p), MMSYSERR_NOERROR);
    EXPECT_EQ(p.bytes_played, 6u * 4410);
    EXPECT_EQ(p.bytes_handed, 6u * 4410);
    EXPECT_LE(p.sound_end_ns, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutGetPosition(handle, &p), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutGetPosition(nullptr, nullptr), MMSYSERR_INVALPARAM);
}

// Paused, the device asks for nothing and the position holds, the queued buffers stay queued;
// restarted, it plays them out.
std::atomic<int> fills{0};
TEST_F(WaveOutTest, APausedDeviceStandsStillAndGoesOnWhenRestarted) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    set_device_fill_hook([](HWAVEOUT, int64_t, uint64_t, uint32_t, uint32_t) { ++fills; });
    HWAVEOUT handle = open(pcm(1, 44100, 16));
    ASSERT_NE(handle, nullptr);
    Buffers buffers(std::vector<size_t>(6, 2205 * 2));  // six buffers of 50 ms
    write_all(handle, buffers);
    ASSERT_TRUE(recorder_.wait_done(1));
    ASSERT_EQ(waveOutPause(handle), MMSYSERR_NOERROR);
    WavePosition before{}, after{};
    std::this_thread::sleep_for(50ms);  // a device buffer handed before the pause plays out
    ASSERT_EQ(waveOutGetPosition(handle, &before), MMSYSERR_NOERROR);
    const int fills_paused = fills;
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(waveOutGetPosition(handle, &after), MMSYSERR_NOERROR);
    EXPECT_EQ(fills, fills_paused);
    EXPECT_EQ(after.bytes_played, before.bytes_played);
    EXPECT_LT(after.bytes_played, 6u * 4410);
    EXPECT_LT(recorder_.taken().size(), 7u) << "buffers came back while paused";
    ASSERT_EQ(waveOutRestart(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(recorder_.wait_done(6));
    EXPECT_GT(fills, fills_paused);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    set_device_fill_hook(nullptr);
    expect_each_done_once_in_order(buffers);
    EXPECT_EQ(waveOutPause(handle), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutRestart(nullptr), MMSYSERR_INVALHANDLE);
}

}  // namespace
}  // namespace corvimo::wave
