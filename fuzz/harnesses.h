#pragma once
// The bodies of the fuzz targets: each takes one input of arbitrary bytes and drives one
// subsystem through it the way the player does. They stop the process (abort) when a result
// breaks what the callers rely on; the sanitizers report everything else. The libFuzzer
// targets call them, and the regression test replays the inputs the fuzzers once failed on.
#include <cstddef>
#include <cstdint>

namespace corvimo::fuzz {

// Opens the bytes as an AVI file; reads every frame and all audio with small and large
// destinations; seeks by percent both ways and syncs the audio to the frame cursor.
void run_avi_reader(const uint8_t* data, size_t size);
// Feeds the bytes to the MPEG audio module as the audio thread does, in pieces whose sizes
// come from the input, with the input closed and reopened as a seek would.
void run_audio_module(const uint8_t* data, size_t size);
// Sets the decoder up at a size and output mode taken from the first bytes, then decodes the
// rest, split into frames at FRAME_SEPARATOR, rendered or not as the input says.
void run_decoder(const uint8_t* data, size_t size);

// Between frames of a decoder input.
inline constexpr char FRAME_SEPARATOR[4] = {'C', 'V', 'F', 'R'};
// The bytes in front of the first frame: width, height (16-bit each), output mode, line skip,
// render pattern.
inline constexpr size_t DECODER_INPUT_HEADER = 7;

} // namespace corvimo::fuzz
