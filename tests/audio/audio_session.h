// Test helpers: one decoder of the loaded audio module, set up as the player's audio thread
// sets it up, and whole streams decoded through it.
#pragma once

#include "audio/audio_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvimo::test {

inline std::vector<unsigned char> read_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path;
    return {std::istreambuf_iterator<char>(file), {}};
}

inline std::string audio_data(const std::string& name) {
    return std::string(CORVIMO_TEST_DATA) + "/audio/" + name;
}

class AudioSession {
public:
    AudioSession() {
        if (!audio_library.available) {
            load_audio_library();
        }
        lib_ = audio_library;
        if (!lib_.available) {
            ADD_FAILURE() << "audio module not loaded";
            return;
        }
        EXPECT_EQ(lib_.decoder_new(&decoder_), 0);
        lib_.mpeg_codec_module_register(&codec_);
        lib_.decoder_codec_module_register(decoder_, &codec_);
        lib_.memory_input_module_register(&input_);
        lib_.decoder_input_module_register(decoder_, &input_);
        EXPECT_EQ(lib_.decoder_input_new(decoder_, nullptr, -1), 0);
        EXPECT_EQ(lib_.decoder_input_open(decoder_), 0);
    }
    ~AudioSession() {
        if (decoder_ != nullptr) {
            lib_.decoder_input_close(decoder_);
            lib_.decoder_input_delete(decoder_);
            lib_.decoder_delete(decoder_);
        }
    }
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    int feed(const unsigned char* bytes, size_t n) {
        return lib_.memory_input_feed(decoder_->input->handle, bytes, static_cast<int>(n));
    }
    int decode() { return lib_.decoder_decode(decoder_, nullptr); }
    void reopen() {
        lib_.decoder_input_close(decoder_);
        lib_.decoder_input_open(decoder_);
    }
    const mpegaudio_output& out() const { return *decoder_->output; }
    uint32_t position() const { return decoder_->input->position; }
    size_t block_bytes() const {
        return size_t{out().samples} * out().channels * out().bytes_per_sample;
    }
    // Appends the last block's PCM.
    void take(std::vector<int16_t>& pcm) const {
        const auto* first = static_cast<const int16_t*>(out().pcm);
        pcm.insert(pcm.end(), first, first + block_bytes() / 2);
    }
    mpegaudio_decoder* decoder() const { return decoder_; }
    const AudioLibrary& lib() const { return lib_; }

private:
    AudioLibrary lib_{};
    mpegaudio_decoder* decoder_ = nullptr;
    mpegaudio_codec_module codec_{};
    mpegaudio_input_module input_{};
};

struct Decoded {
    std::vector<int16_t> pcm;
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    std::vector<int> results;         // every decode result, in order
    std::vector<uint32_t> positions;  // input position after each block
    size_t blocks = 0;
};

// Feeds the bytes `piece` at a time, decoding after each feed until the module asks for more
// (the audio thread's loop), and collects everything it produced. A result other than 0,
// -104 and -700 ends it, as it ends the audio; so does a decoder that never asks for input.
inline Decoded decode_stream(const std::vector<unsigned char>& bytes, size_t piece) {
    AudioSession session;
    Decoded d;
    size_t calls = 0;
    const size_t max_calls = 1000 + bytes.size() / 16;
    for (size_t fed = 0; fed < bytes.size() && calls < max_calls;) {
        const size_t n = std::min(piece, bytes.size() - fed);
        EXPECT_EQ(session.feed(bytes.data() + fed, n), 0);
        fed += n;
        int r = 0;
        while ((r == 0 || r == MPEGAUDIO_CALL_AGAIN) && ++calls < max_calls) {
            r = session.decode();
            d.results.push_back(r);
            if (r == 0) {
                session.take(d.pcm);
                d.positions.push_back(session.position());
                ++d.blocks;
            }
        }
        if (r != MPEGAUDIO_NEED_INPUT) {
            break;
        }
    }
    EXPECT_LT(calls, max_calls) << "the decoder never asked for more input";
    d.sample_rate = session.out().sample_rate;
    d.channels = session.out().channels;
    return d;
}

// Signal-to-noise ratio of `test` against `reference` in dB, at the lag (in sample frames, up
// to max_lag either way) where they agree best.
inline double snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& test,
                     uint32_t channels = 1, int max_lag = 0) {
    double best = -1e9;
    for (int lag = -max_lag; lag <= max_lag; ++lag) {
        double signal = 0, noise = 0;
        const long shift = static_cast<long>(lag) * channels;
        const long n = static_cast<long>(reference.size());
        for (long i = std::max(0L, -shift); i < n && i + shift < static_cast<long>(test.size());
             ++i) {
            const double r = reference[static_cast<size_t>(i)];
            const double e = r - test[static_cast<size_t>(i + shift)];
            signal += r * r;
            noise += e * e;
        }
        if (signal > 0) {
            best = std::max(best, noise == 0 ? 200.0 : 10 * std::log10(signal / noise));
        }
    }
    return best;
}

// ffmpeg's decode of the same stream, as interleaved 16-bit PCM.
inline std::vector<int16_t> ffmpeg_decode(const std::string& path) {
    const std::string command =
        "ffmpeg -nostdin -v error -i '" + path + "' -f s16le -c:a pcm_s16le -";
    std::vector<int16_t> pcm;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run ffmpeg";
        return pcm;
    }
    int16_t buffer[4096];
    for (size_t n; (n = fread(buffer, sizeof buffer[0], 4096, pipe)) > 0;) {
        pcm.insert(pcm.end(), buffer, buffer + n);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return pcm;
}

}  // namespace corvimo::test
