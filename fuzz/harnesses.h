#pragma once
// The bodies of the fuzz targets: each takes one input of arbitrary bytes and drives one
// subsystem through it the way the player does. They stop the process (abort) when a result
// breaks what the callers rely on; the sanitizers report everything else. The libFuzzer
// targets call them, and the regression test replays the inputs the fuzzers once failed on.
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace corvimo::fuzz {

// Opens the bytes as an AVI file; reads every frame and all audio with small and large
// destinations; seeks by percent both ways and syncs the audio to the frame cursor.
void run_avi_reader(const uint8_t* data, size_t size);
// The same on a file as it lies on disk, for films too large to hold in memory (sparse ones of
// several GiB); the bytes it holds, holes left out, bound the reads as an input's size does.
void run_avi_reader_file(const char* path);
// The same with the file made sparse: the first two bytes choose a hole of up to 16 GiB, which
// lies between the bytes before the first FRAME_SEPARATOR and those after it, or at the end of
// the file when there is none, so that the reader meets positions past 4 GiB.
void run_avi_reader_sparse(const uint8_t* data, size_t size);
// Feeds the bytes to the MPEG audio module as the audio thread does, the first pieces of a size
// the input chooses and the rest in the audio thread's reads, with the input closed and
// reopened as a seek would.
void run_audio_module(const uint8_t* data, size_t size);
// Sets the decoder up at a size (16 to FUZZ_PICTURE_LIMIT), output mode, packet thread count
// and post-processing level taken from the first bytes, then decodes the rest, split into frames at FRAME_SEPARATOR (at most FUZZ_FRAMES of
// them), rendered or not as the input says.
void run_decoder(const uint8_t* data, size_t size);

// The largest picture side a decoder input sets up, and the fuzz build's decoder decodes
// (CORVIMO_FUZZ_PICTURE_LIMIT), so that every input is cheap; the frames of one input.
inline constexpr int FUZZ_PICTURE_LIMIT = 128;
inline constexpr int FUZZ_FRAMES = 8;

// The bytes in front of an audio input's stream: piece size, reopen position. The stream is
// fed up to FUZZ_AUDIO_BYTES, one read of the audio thread, enough for every piece size and
// reopen position; FUZZ_AUDIO_CHOSEN_PIECES pieces of the chosen size come first. Each feed
// costs the decoding engine a new search of the bytes since the last frame it found, so that
// many tiny pieces would make an input slow without reaching more.
inline constexpr size_t AUDIO_INPUT_HEADER = 2;
inline constexpr size_t FUZZ_AUDIO_BYTES = 8192;
inline constexpr int FUZZ_AUDIO_CHOSEN_PIECES = 32;

// Between frames of a decoder input.
inline constexpr char FRAME_SEPARATOR[4] = {'C', 'V', 'F', 'R'};

// Ends the process when a result breaks what the callers rely on.
inline void check(bool condition) {
    if (!condition) std::abort();
}

// The first FRAME_SEPARATOR in [data, end), or end.
inline const uint8_t* find_separator(const uint8_t* data, const uint8_t* end) {
    const void* at = memmem(data, size_t(end - data), FRAME_SEPARATOR, sizeof FRAME_SEPARATOR);
    return at ? static_cast<const uint8_t*>(at) : end;
}
// The bytes in front of the first frame: width, height (16-bit each), output mode (low two bits)
// and packet threads (bit 2: three, else one), line skip (low three bits) and post-processing
// level (the others), render pattern.
inline constexpr size_t DECODER_INPUT_HEADER = 7;

}  // namespace corvimo::fuzz
