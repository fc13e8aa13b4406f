// The audio thread through the player: the sound that reached the device (SDL's disk driver)
// against the sound the module makes of the film's audio, around a pause, a seek and fast forward;
// the pace of a full play (dummy driver); and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>

#include "audio/volume.h"
#include "audio_playback.h"

namespace corvimo::test {
namespace {

// Checks that the device played `head` (some prefix of `before`, at least min_head frames) and
// then `after`, whole and in order; returns the length of the prefix.
size_t expect_prefix_then(const std::vector<uint32_t>& played, const std::vector<uint32_t>& before,
                          const std::vector<uint32_t>& after, size_t min_head) {
    EXPECT_GE(played.size(), after.size() + min_head);
    if (played.size() < after.size() + min_head) return 0;
    const size_t head = played.size() - after.size();
    EXPECT_LE(head, before.size());
    EXPECT_TRUE(std::equal(played.begin(),
                           played.begin() + std::ptrdiff_t(std::min(head, before.size())),
                           before.begin()))
        << "the sound before the restart is not the film's from its start";
    EXPECT_TRUE(std::equal(after.begin(), after.end(), played.begin() + std::ptrdiff_t(head)))
        << "the sound after the restart is not the film's from the new position";
    return head;
}

void expect_everything_played(uint64_t min_buffers = 100) {
    const AudioReport r = audio_report();
    EXPECT_GT(r.audio_buffers, min_buffers);
    EXPECT_EQ(r.buffers_unplayed, 0u);
    EXPECT_EQ(r.pcm_bytes_played, r.pcm_bytes_queued);
    EXPECT_EQ(r.sample_rate, 44100u);
    EXPECT_EQ(r.channels, 2u);
    EXPECT_EQ(player.buffers_in_flight, 0);
}

TEST_F(AudioPlaybackTest, AWholePlayReachesTheDeviceExactlyAsTheModuleDecodedIt) {
    const std::string device = use_disk_driver();
    ASSERT_TRUE(load(SOUND_FILM));
    play([] {});
    EXPECT_EQ(observer.reasons, std::vector<EndReason>{EndReason::end_of_file});

    const std::vector<uint32_t> expected = module_frames(film_audio(SOUND_FILM));
    const std::vector<unsigned char> file = read_bytes(device);
    const std::vector<uint32_t> played = sounding_frames(file.data(), file.size());
    ASSERT_GT(expected.size(), 44100u * 2);
    EXPECT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected) << "lost, doubled or changed sound";
    expect_everything_played();
    EXPECT_EQ(audio_report().audio_bytes_fed, film_audio(SOUND_FILM).size());
}

// The volume scales the PCM before wave output: at 50 % every sample the device plays is the
// film's halved (truncated toward zero); at 100 % (the test above) the sound is bit-exact.
TEST_F(AudioPlaybackTest, HalfVolumeHalvesEverySampleThatReachesTheDevice) {
    std::vector<int16_t> halved = decode_stream(film_audio(SOUND_FILM), 8192).pcm;
    for (int16_t& s : halved) s = int16_t(s / 2);
    const std::string device = use_disk_driver();
    ASSERT_TRUE(load(SOUND_FILM));
    volume.percent = 50;
    play([] {});
    volume.percent = VOLUME_FULL;
    const std::vector<unsigned char> file = read_bytes(device);
    EXPECT_TRUE(sounding_frames(file.data(), file.size()) == sounding_frames(halved))
        << "not the film's sound at half volume";
    EXPECT_EQ(audio_report().pcm_bytes_played, halved.size() * 2);
}

// Each format the wave output plays, at each kind of volume: 8-bit PCM is unsigned around 128
// (silence is 128), 16-bit PCM signed around 0; the distance from silence is scaled, truncated
// toward zero. A trailing byte of a partial 16-bit sample is left alone.
TEST(Volume, ScalesEachFormatAroundItsSilence) {
    const std::vector<unsigned char> u8 = {0, 1, 127, 128, 129, 255};
    const std::vector<int16_t> s16 = {32767, -32768, 1001, -1001, 1, -1, 0};
    struct Case {
        int percent;
        bool muted;
        std::vector<unsigned char> u8;
        std::vector<int16_t> s16;
    };
    const Case cases[] = {
        {100, false, u8, s16},
        {85, false, {20, 21, 128, 128, 128, 235}, {27851, -27852, 850, -850, 0, 0, 0}},
        {50, false, {64, 65, 128, 128, 128, 191}, {16383, -16384, 500, -500, 0, 0, 0}},
        {0, false, std::vector<unsigned char>(6, 128), std::vector<int16_t>(7, 0)},
        {100, true, std::vector<unsigned char>(6, 128), std::vector<int16_t>(7, 0)},
        {50, true, std::vector<unsigned char>(6, 128), std::vector<int16_t>(7, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.percent << " %" << (c.muted ? ", muted" : ""));
        volume.percent = c.percent;
        volume.muted = c.muted;
        std::vector<unsigned char> pcm8 = u8;
        apply_volume(pcm8.data(), uint32_t(pcm8.size()), 1);
        EXPECT_EQ(pcm8, c.u8) << "8-bit";
        // The 16-bit samples and one byte more, which is no whole sample.
        std::vector<unsigned char> pcm16(s16.size() * 2 + 1, 0x5A);
        std::memcpy(pcm16.data(), s16.data(), s16.size() * 2);
        apply_volume(pcm16.data(), uint32_t(pcm16.size()), 2);
        std::vector<int16_t> scaled(s16.size());
        std::memcpy(scaled.data(), pcm16.data(), s16.size() * 2);
        EXPECT_EQ(scaled, c.s16) << "16-bit";
        EXPECT_EQ(pcm16.back(), 0x5A) << "the partial sample";
    }
    volume.percent = VOLUME_FULL;
    volume.muted = false;
}

TEST(Volume, StepsWithinItsRange) {
    volume.percent = VOLUME_FULL;
    change_volume(-3);
    EXPECT_EQ(volume.percent, 85);
    change_volume(-100);
    EXPECT_EQ(volume.percent, 0);
    change_volume(+100);
    EXPECT_EQ(volume.percent, VOLUME_FULL);
}

TEST_F(AudioPlaybackTest, APauseHoldsTheSoundAndDropsNothing) {
    const std::string device = use_disk_driver();
    ASSERT_TRUE(load(SOUND_FILM));
    uint64_t buffers_paused = 0, buffers_later = 0;
    int32_t clock_paused = 0, clock_later = 0;
    play([&] {
        EXPECT_TRUE(wait_until([] { return player.AudioClock > 20; }));  // 0.8 s of the film
        toggle_pause();  // returns after the pause's one second
        buffers_paused = audio_report().audio_buffers;
        clock_paused = player.AudioClock;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        buffers_later = audio_report().audio_buffers;
        clock_later = player.AudioClock;
        toggle_pause();
    });
    // Paused, nothing is decoded and the queued sound has played out, so the clock stands.
    EXPECT_EQ(buffers_later, buffers_paused);
    EXPECT_EQ(clock_later, clock_paused);
    EXPECT_GT(clock_paused, 20);

    const std::vector<unsigned char> file = read_bytes(device);
    const std::vector<uint32_t> played = sounding_frames(file.data(), file.size());
    EXPECT_TRUE(played == module_frames(film_audio(SOUND_FILM)))
        << "the pause lost or doubled sound";
    EXPECT_GT(longest_inner_silence_ms(file), 1000.0) << "the device should have played silence";
    expect_everything_played();
}

TEST_F(AudioPlaybackTest, ASeekPlaysTheQueuedSoundThenRestartsAtTheNewPosition) {
    const std::string device = use_disk_driver();
    ASSERT_TRUE(load(SOUND_FILM));
    int restart = 0;
    play([&] {
        EXPECT_TRUE(wait_until([] { return player.AudioClock >= 17; }));  // 0.7 s of the film
        seek_relative(+10);
        restart = int(film_audio(SOUND_FILM).size()) - int(player.audio_base);
    });
    EXPECT_EQ(observer.reasons, std::vector<EndReason>{EndReason::end_of_file});
    ASSERT_GT(restart, 0);

    // Before the seek: the film's sound from its start, up to what was decoded when the input
    // closed (the bytes fed and not yet decoded are dropped, the blocks queued all play). After
    // it: the film's sound from the seek's audio position to the end.
    const std::vector<unsigned char> file = read_bytes(device);
    const std::vector<uint32_t> whole = module_frames(film_audio(SOUND_FILM));
    const size_t head =
        expect_prefix_then(sounding_frames(file.data(), file.size()), whole,
                           module_frames(film_audio(SOUND_FILM, restart)), 44100 / 2);
    EXPECT_LT(double(head),
              double(restart) / double(film_audio(SOUND_FILM).size()) * double(whole.size()))
        << "a forward seek skips sound";
    expect_everything_played(40);
    // The clock starts again with the new input: the picture at the new position is shown,
    // not decoded unseen to catch up with a clock left at the old position.
    const int landed = observer.landed;
    ASSERT_GT(landed, 0);
    const std::vector<ShownFrame> frames = shown();
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [&](const ShownFrame& f) { return f.frame == landed; }))
        << "frame " << landed << " where the seek landed was not shown";
}

TEST_F(AudioPlaybackTest, LeavingFastForwardRestartsTheSoundAtThePicture) {
    const std::string device = use_disk_driver();
    ASSERT_TRUE(load(SOUND_FILM));
    int restart = 0;
    play([&] {
        EXPECT_TRUE(wait_until([] { return player.AudioClock >= 12; }));  // 0.5 s of the film
        toggle_fast_forward();
        ASSERT_TRUE(wait_until([this] { return observer.fast_forward_steps >= 4; }));
        toggle_fast_forward();
        restart = int(film_audio(SOUND_FILM).size()) - int(player.audio_base);
    });
    EXPECT_EQ(observer.reasons, std::vector<EndReason>{EndReason::end_of_file});
    // Fast forward pauses the sound (the queued blocks play out) and, when it ends, the sound
    // starts again at the picture's audio position.
    const std::vector<unsigned char> file = read_bytes(device);
    expect_prefix_then(sounding_frames(file.data(), file.size()),
                       module_frames(film_audio(SOUND_FILM)),
                       module_frames(film_audio(SOUND_FILM, restart)), 44100 / 4);
    expect_everything_played(40);
}

TEST_F(AudioPlaybackTest, AFullPlayEndsWithTheSoundAndThePictureFollowsIt) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(load(SOUND_FILM));
    play([] {});
    EXPECT_EQ(observer.reasons, std::vector<EndReason>{EndReason::end_of_file});
    const AudioReport r = audio_report();
    ASSERT_GT(r.pcm_bytes_played, 0u);
    const double sound_ms = double(r.pcm_bytes_played) / (44100 * 4) * 1000;
    const double play_ms =
        std::chrono::duration<double, std::milli>(observer.ended_at - observer.started_at).count();
    EXPECT_GE(play_ms, sound_ms - 60) << "the playback ended before its sound";
    EXPECT_LE(play_ms, sound_ms + 1000) << "the playback ended long after its sound";
    expect_everything_played();

    // The clock is the sound played: a frame is shown once the sound has reached its time, so
    // the picture is never ahead of the sound (but for the device's own callback timing) and at
    // most a little behind it (slack for a machine busy with other tests). Every frame is
    // decoded; one that a machine too busy has put three frames behind is skipped, not shown.
    std::vector<int> decoded(76);
    std::iota(decoded.begin(), decoded.end(), 0);
    {
        std::lock_guard lock(observer.mutex);
        EXPECT_EQ(observer.decoded, decoded);
    }
    const std::vector<ShownFrame> frames = shown();
    int with_sound = 0;
    for (const ShownFrame& f : frames) {
        if (std::isnan(f.av_ms)) continue;  // shown after the sound had ended
        with_sound += 1;
        EXPECT_LE(f.av_ms, 5.0) << "frame " << f.frame;
        EXPECT_GE(f.av_ms, -100.0) << "frame " << f.frame;
    }
    EXPECT_GE(with_sound, 70);
}

TEST_F(AudioPlaybackTest, WaveOutputThatCannotOpenShowsItsNumberAndEndsThePlayback) {
    setenv("SDL_AUDIODRIVER", "nonexistent", 1);
    ASSERT_TRUE(load(SOUND_FILM));
    play([] {});
    EXPECT_EQ(observer.reasons, std::vector<EndReason>{EndReason::stop});
    std::vector<UiCall> boxes;
    for (const UiCall& c : ui.calls())
        if (c.kind == UiCall::Kind::MessageBox && c.caption == "Wave Open Error")
            boxes.push_back(c);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_GT(std::stoi(boxes[0].text), 0);
    EXPECT_EQ(boxes[0].text, std::to_string(std::stoi(boxes[0].text)));
    // The end sequence ran: the film is loaded again at its first frame, nothing was queued.
    EXPECT_TRUE(film_loaded());
    EXPECT_EQ(player.playback_thread_id, 0u);
    EXPECT_EQ(audio_report().audio_buffers, 0u);
    EXPECT_LE(shown().size(), 2u);
}

}  // namespace
}  // namespace corvimo::test
