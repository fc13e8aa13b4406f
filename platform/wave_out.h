#pragma once
// Wave output over SDL audio: PCM buffers play in the order written, and each one comes back
// through the caller's callback once its last sample has been handed to the audio device.
//
// SDL_AUDIODRIVER chooses the device as usual; "dummy" plays into nothing at real-time pace and
// "disk" writes what reached the device to the file named by SDL_DISKAUDIOFILE.
#include <cstdint>

namespace corvimo::wave {

using MMRESULT = uint32_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;  // the audio device cannot be opened
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;  // no audio driver can be started
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;  // reset or close from inside the callback
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr uint32_t WAVE_ALLOWSYNC = 0x0002;
inline constexpr uint32_t CALLBACK_NULL = 0x00000000;
inline constexpr uint32_t CALLBACK_FUNCTION = 0x00030000;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Messages to the callback.
inline constexpr unsigned WOM_OPEN = 955;
inline constexpr unsigned WOM_CLOSE = 956;
inline constexpr unsigned WOM_DONE = 957;  // first parameter: the finished WaveHeader

// WaveHeader::flags.
inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

// The PCM format: 8-bit unsigned or 16-bit signed little-endian samples, channels interleaved.
struct WaveFormat {
    uint16_t format_tag;  // WAVE_FORMAT_PCM
    uint16_t channels;    // 1 to 8
    uint32_t samples_per_sec;
    uint32_t avg_bytes_per_sec;  // samples_per_sec * block_align
    uint16_t block_align;        // channels * bits_per_sample / 8
    uint16_t bits_per_sample;    // 8 or 16
    uint16_t extra_size;         // 0
};

// One buffer of PCM. Wave output owns it from waveOutWrite() until it comes back with WOM_DONE.
struct WaveHeader {
    char* data;
    uint32_t buffer_length;  // bytes at data
    uint32_t bytes_recorded;
    uintptr_t user;  // the caller's, never touched
    uint32_t flags;  // WHDR_*
    uint32_t loops;
    WaveHeader* next;
    uintptr_t reserved;
};

class WaveOut;
using HWAVEOUT = WaveOut*;

// Called with WOM_OPEN and WOM_CLOSE on the thread that opens and closes, and with WOM_DONE
// (param1 = the WaveHeader*) for each finished buffer, in the order written, from the audio
// device's thread or from the thread inside waveOutReset(). Calls for one handle never overlap.
// The callback may prepare, unprepare and write headers; waveOutReset() and waveOutClose() from
// inside it fail with MMSYSERR_HANDLEBUSY.
using WaveCallback = void (*)(HWAVEOUT handle, unsigned message, uintptr_t instance,
                              uintptr_t param1, uintptr_t param2);

// Opens the default device (device WAVE_MAPPER or 0) for format. flags: CALLBACK_FUNCTION (with a
// callback) or CALLBACK_NULL, optionally with WAVE_ALLOWSYNC. Returns MMSYSERR_NOERROR and the
// handle in *handle, or an error number, nonzero, and no handle.
MMRESULT waveOutOpen(HWAVEOUT* handle, uint32_t device, const WaveFormat* format,
                     WaveCallback callback, uintptr_t instance, uint32_t flags);
// header_size is sizeof(WaveHeader) in all the header calls.
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WaveHeader* header, uint32_t header_size);
// Queues a prepared header behind the ones written before it.
MMRESULT waveOutWrite(HWAVEOUT handle, WaveHeader* header, uint32_t header_size);
// Fails with WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WaveHeader* header, uint32_t header_size);
// Stops playing and returns every queued header through the callback (WOM_DONE) before it returns.
MMRESULT waveOutReset(HWAVEOUT handle);
// Fails with WAVERR_STILLPLAYING while headers are queued (waveOutReset() first).
MMRESULT waveOutClose(HWAVEOUT handle);
// Stops the device where it stands: queued headers stay queued, the device asks for nothing
// until waveOutRestart(), and the position holds (the last device buffer handed counts as played).
MMRESULT waveOutPause(HWAVEOUT handle);
MMRESULT waveOutRestart(HWAVEOUT handle);

// Where the device stands. Each device callback's PCM is taken to play from the moment of the
// callback on, at the format's rate; silence the device played for want of PCM is not counted.
struct WavePosition {
    uint64_t bytes_played;  // PCM bytes played by now: those handed over minus those still to play
    uint64_t bytes_handed;  // PCM bytes handed to the device so far
    // Steady-clock time (nanoseconds since its epoch) at which the last byte handed ends; 0
    // before the first byte.
    int64_t sound_end_ns;
};
MMRESULT waveOutGetPosition(HWAVEOUT handle, WavePosition* position);

// Told of every device callback of every handle, on the device's thread: the steady-clock time,
// the PCM bytes handed before it, the PCM bytes it hands and the bytes the device asked for.
// For traces; set while no handle is open.
using DeviceFillHook = void (*)(HWAVEOUT handle, int64_t at_ns, uint64_t pcm_before,
                                uint32_t pcm_bytes, uint32_t device_bytes);
void set_device_fill_hook(DeviceFillHook hook);

}  // namespace corvimo::wave
