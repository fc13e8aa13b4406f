// Films of every sound format and films remuxed from MP4 and Matroska, through the programs: what
// --info says, the sound the device gets (SDL's disk driver) against ffmpeg's decode, and the
// pictures of films whose VOL header is only in the stream format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "avi/avi_reader.h"
#include "avi_writer.h"
#include "run_program.h"

using namespace corvimo;
using namespace corvimo::test;

namespace {

const std::string DATA = std::string(CORVIMO_TEST_DATA) + "/formats/";

std::string temp(const std::string& name) {
    return ::testing::TempDir() + "corvimo-formats-" + std::to_string(getpid()) + "-" + name;
}

// Plays the film with sound to SDL's disk driver; the report's keys and what the device got.
struct Played {
    std::map<std::string, std::string> report;
    Bytes device;
};

Played play(const std::string& film) {
    const std::string device = temp("device.pcm");
    std::remove(device.c_str());
    ProgramResult r =
        run_program("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted(device) + " " +
                    quoted(bin("corvimo-play")) + " --report " + quoted(film) + " 2>/dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    Played p{key_values(r.output), read_file(device)};
    std::remove(device.c_str());
    return p;
}

// The film's pictures the playback took in their slots: shown, or passed over unseen where a busy
// machine had put the picture three frames behind the sound.
int pictures_taken(const Played& p) {
    return std::stoi(p.report.at("frames_shown")) + std::stoi(p.report.at("frames_skipped_unseen"));
}

// ffmpeg's decode of the film's sound in the given raw sample format.
Bytes ffmpeg_sound(const std::string& film, const std::string& format,
                   const std::string& input_options = "") {
    const std::string out = temp("reference.raw");
    ProgramResult r = run_program("ffmpeg -nostdin -v error -y " + input_options + " -i " +
                                  quoted(film) + " -map 0:a" + " -f " + format + " " + quoted(out));
    EXPECT_EQ(r.status, 0);
    Bytes b = read_file(out);
    std::remove(out.c_str());
    return b;
}

std::vector<int16_t> samples_of(const Bytes& b) {
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// The device plays silence around the film's sound; what lies between its first and last
// sounding stereo sample frame.
std::vector<int16_t> sounding(std::vector<int16_t> s) {
    size_t first = 0, last = s.size();
    while (first + 1 < s.size() && s[first] == 0 && s[first + 1] == 0) first += 2;
    while (last >= first + 2 && s[last - 1] == 0 && s[last - 2] == 0) last -= 2;
    return {s.begin() + std::ptrdiff_t(first), s.begin() + std::ptrdiff_t(last)};
}

double snr_db(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size() && i < test.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        noise += std::pow(double(reference[i]) - test[i], 2);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

double rms(const std::vector<int16_t>& s) {
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    return std::sqrt(sum / double(std::max<size_t>(s.size(), 1)));
}

// A remuxed film with B-VOPs: only its configuration's VOL says the layer holds them, and the
// pictures still come in display order. Its empty chunks show the picture before them again, so
// leaving out each picture equal to the one before leaves ffmpeg's pictures.
TEST(StreamConfiguration, ARemuxedFilmWithBVopsDecodesInDisplayOrder) {
    const std::string film = DATA + "remux_bf2_mp4.avi";
    const std::string ours = temp("ours_bf2.yuv"), theirs = temp("theirs_bf2.yuv");
    ASSERT_EQ(
        run_program(quoted(bin("corvimo-decode")) + " --yuv " + quoted(ours) + " " + quoted(film))
            .status,
        0);
    ASSERT_EQ(run_program("ffmpeg -nostdin -v error -threads 1 -y -i " + quoted(film) +
                          " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + quoted(theirs))
                  .status,
              0);
    const Bytes a = read_file(ours), b = read_file(theirs);
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    const size_t luma = 160 * 120, picture = luma * 3 / 2;
    ASSERT_EQ(a.size(), 50 * picture);
    ASSERT_EQ(b.size(), 25 * picture);
    size_t next = 0;
    for (size_t f = 0; f < 50; ++f) {
        const uint8_t* y = a.data() + f * picture;
        if (f > 0 && std::equal(y, y + picture, y - picture)) continue;
        ASSERT_LT(next, 25u) << "frame " << f;
        double error = 0;
        for (size_t i = 0; i < luma; ++i)
            error += std::pow(double(y[i]) - b[next * picture + i], 2);
        const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(error / double(luma), 1e-10));
        EXPECT_GE(psnr, 50.0) << "frame " << f << ", ffmpeg's picture " << next;
        next += 1;
    }
    EXPECT_EQ(next, 25u);
}

}  // namespace

TEST(SoundFormats, InfoNamesTheFormat) {
    const struct {
        const char* film;
        const char* format;
    } cases[] = {
        {"pcm_u8_mono.avi", "pcm"}, {"pcm_s16_stereo.avi", "pcm"}, {"ac3_stereo.avi", "ac3"},
        {"ac3_51.avi", "ac3"},      {"alaw.avi", "0x0006"},        {"remux_mp4.avi", "none"},
    };
    for (const auto& c : cases) {
        ProgramResult r =
            run_program(quoted(bin("corvimo-decode")) + " --info " + quoted(DATA + c.film));
        ASSERT_EQ(r.status, 0) << c.film;
        auto info = key_values(r.output);
        EXPECT_EQ(info["audio_format"], c.format) << c.film;
        EXPECT_EQ(info["riff_lists"], "1") << c.film;
        EXPECT_EQ(info["video_start"], "0") << c.film;
    }
}

// PCM reaches the device byte for byte as ffmpeg decodes it, whole and once, in 8 and 16 bits.
TEST(SoundFormats, PcmGoesStraightToTheDevice) {
    const struct {
        const char* film;
        const char* ffmpeg_format;
        const char* rate;
        const char* channels;
    } cases[] = {
        {"pcm_u8_mono.avi", "u8", "11025", "1"},
        {"pcm_u8_stereo.avi", "u8", "11025", "2"},
        {"pcm_s16_mono.avi", "s16le", "16000", "1"},
        {"pcm_s16_stereo.avi", "s16le", "22050", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.film);
        const Played p = play(DATA + c.film);
        const Bytes reference = ffmpeg_sound(DATA + c.film, c.ffmpeg_format);
        ASSERT_GT(reference.size(), 10000u);
        EXPECT_EQ(p.report.at("audio_format"), "pcm");
        EXPECT_EQ(p.report.at("sample_rate"), c.rate);
        EXPECT_EQ(p.report.at("channels"), c.channels);
        EXPECT_EQ(p.report.at("pcm_bytes_played"), std::to_string(reference.size()));
        EXPECT_EQ(pictures_taken(p), 25);
        const auto at =
            std::search(p.device.begin(), p.device.end(), reference.begin(), reference.end());
        EXPECT_TRUE(at != p.device.end()) << "the device did not get ffmpeg's sound in one piece";
    }
}

// AC-3 2.0 sounds as ffmpeg decodes it; 5.1, which the two libraries downmix differently, as long
// and as loud as ffmpeg's downmix by the stream's own coefficients.
TEST(SoundFormats, Ac3IsDecodedAndDownmixedToStereo) {
    const Played stereo = play(DATA + "ac3_stereo.avi");
    EXPECT_EQ(stereo.report.at("audio_format"), "ac3");
    EXPECT_EQ(stereo.report.at("channels"), "2");
    EXPECT_EQ(stereo.report.at("sample_rate"), "48000");
    const auto reference = sounding(samples_of(ffmpeg_sound(DATA + "ac3_stereo.avi", "s16le")));
    const auto heard = sounding(samples_of(stereo.device));
    ASSERT_GT(reference.size(), 48000u);
    EXPECT_EQ(heard.size(), reference.size());
    const double snr = snr_db(reference, heard);
    std::printf("AC-3 2.0 against ffmpeg: SNR %.1f dB\n", snr);
    EXPECT_GE(snr, 60.0);

    const Played surround = play(DATA + "ac3_51.avi");
    EXPECT_EQ(surround.report.at("audio_format"), "ac3");
    EXPECT_EQ(surround.report.at("channels"), "2");
    const auto downmix =
        sounding(samples_of(ffmpeg_sound(DATA + "ac3_51.avi", "s16le", "-downmix stereo")));
    const auto heard_51 = sounding(samples_of(surround.device));
    EXPECT_NEAR(double(heard_51.size()), double(downmix.size()), 2 * 1536 * 2);
    const double level_db = 20 * std::log10(rms(heard_51) / rms(downmix));
    std::printf("AC-3 5.1 downmix level against ffmpeg's: %.1f dB\n", level_db);
    EXPECT_LT(std::fabs(level_db), 1.0);
    EXPECT_EQ(pictures_taken(surround), 25);
}

// Damaged AC-3 sound (bytes changed all through its chunks, and chunks cut short) is passed over
// where it cannot be decoded: the film plays to its end.
TEST(SoundFormats, DamagedAc3PlaysToItsEnd) {
    const std::string film = DATA + "ac3_51.avi";
    AviReader* reader = AviReader::create(film);
    ASSERT_EQ(reader->open(), 1);
    std::vector<std::pair<int64_t, int32_t>> chunks;
    for (int i = 0; i < reader->audio_chunk_count; ++i)
        chunks.push_back({reader->audio_index[i].offset, reader->audio_index[i].size});
    AviReader::destroy(reader);
    const Bytes original = read_file(film);
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        Bytes b = original;
        uint32_t seed = 12345u + uint32_t(variant);
        auto next = [&] { return seed = seed * 1103515245u + 12345u; };
        for (const auto& [at, size] : chunks) {
            if (size <= 0) continue;
            for (int k = 0; k < 20 * (variant + 1); ++k)
                b[size_t(at) + next() % uint32_t(size)] ^= uint8_t(next() >> 24);
            if (variant == 2)
                std::fill_n(b.begin() + at + size / 2, size / 2, 0);  // the rest of each chunk lost
        }
        const std::string damaged = temp("damaged-ac3.avi");
        ASSERT_TRUE(write_file(damaged, b));
        const Played p = play(damaged);
        std::remove(damaged.c_str());
        EXPECT_EQ(p.report.at("audio_format"), "ac3");
        EXPECT_EQ(pictures_taken(p), 25);
        EXPECT_EQ(p.report.at("end_reason"), "end-of-file");
    }
}

TEST(SoundFormats, AnUnsupportedFormatPlaysThePictureAndSaysWhy) {
    const Played p = play(DATA + "alaw.avi");
    EXPECT_EQ(p.report.at("audio_format"), "unsupported 0x0006");
    EXPECT_EQ(pictures_taken(p), 25);
    EXPECT_EQ(p.report.at("end_reason"), "end-of-file");
    EXPECT_EQ(p.report.at("audio_bytes_fed"), "0");  // no byte of it fed to a decoder
}

// Films remuxed from MP4 and Matroska carry the VOL header only in the video stream format: their
// pictures are those of ffmpeg's decode; an empty chunk (a dropped frame) shows the last again.
TEST(StreamConfiguration, RemuxedFilmsDecodeAsFfmpegDecodes) {
    for (const char* name : {"remux_mp4.avi", "remux_mkv.avi"}) {
        SCOPED_TRACE(name);
        const std::string film = DATA + name;
        AviReader* reader = AviReader::create(film);
        ASSERT_EQ(reader->open(), 1);
        EXPECT_FALSE(reader->video_config.empty());
        std::vector<bool> empty;
        for (int f = 0; f < reader->frame_count; ++f)
            empty.push_back(reader->video_index[f].size == 0);
        const int w = reader->width, h = reader->height;
        AviReader::destroy(reader);

        const std::string ours = temp("ours.yuv"), theirs = temp("theirs.yuv");
        ASSERT_EQ(run_program(quoted(bin("corvimo-decode")) + " --yuv " + quoted(ours) + " " +
                              quoted(film))
                      .status,
                  0);
        ASSERT_EQ(run_program("ffmpeg -nostdin -v error -y -i " + quoted(film) +
                              " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " +
                              quoted(theirs))
                      .status,
                  0);
        const Bytes a = read_file(ours), b = read_file(theirs);
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
        const size_t luma = size_t(w) * size_t(h), picture = luma * 3 / 2;
        ASSERT_EQ(a.size(), empty.size() * picture);
        size_t next = 0;  // ffmpeg's picture to compare with
        for (size_t f = 0; f < empty.size(); ++f) {
            const uint8_t* y = a.data() + f * picture;
            if (empty[f]) {
                ASSERT_GT(f, 0u);
                EXPECT_TRUE(std::equal(y, y + luma, y - picture)) << "frame " << f;
                continue;
            }
            ASSERT_LE((next + 1) * picture, b.size());
            double error = 0;
            for (size_t i = 0; i < luma; ++i)
                error += std::pow(double(y[i]) - b[next * picture + i], 2);
            const double psnr =
                10 * std::log10(255.0 * 255.0 / std::max(error / double(luma), 1e-10));
            EXPECT_GE(psnr, 40.0) << "frame " << f;
            next += 1;
        }
        EXPECT_EQ(next * picture, b.size());
    }
}
