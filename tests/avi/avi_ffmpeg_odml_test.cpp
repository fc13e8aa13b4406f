// A film over 1 GiB as ffmpeg writes it (RIFF AVIX lists, super indexes, standard index chunks),
// made at test time in the build folder and deleted after: a short film of high rate, copied
// twenty-two times over into one file.
#include <cstdio>
#include <filesystem>

#include "avi_test_util.h"
#include "run_program.h"

using namespace corvimo;
using namespace corvimo::test;

namespace {

std::vector<Bytes> frames_of(AviReader& reader) {
    std::vector<Bytes> frames;
    Bytes buffer(size_t(std::max(reader.largest_frame, 1)));
    for (int n; (n = reader.next_video_frame(buffer.data(), int32_t(buffer.size()))) >= 0;)
        frames.emplace_back(buffer.begin(), buffer.begin() + n);
    return frames;
}

struct Removed {
    std::string path;
    ~Removed() { std::filesystem::remove(path); }
};

}  // namespace

TEST(AviFfmpegExtended, AFilmOverOneGiBIsReadWhole) {
    const std::string dir = std::string(CORVIMO_BIN_DIR) + "/../odml-film";
    std::filesystem::create_directories(dir);
    const Removed small{dir + "/small.avi"}, big{dir + "/big.avi"};
    ASSERT_EQ(
        run_program(
            "ffmpeg -nostdin -v error -y -f lavfi -i "
            "'nullsrc=s=1280x720:r=25,geq=random(1)*255:128:128'"
            " -f lavfi -i 'sine=f=440:r=44100' -t 2 -c:v mpeg4 -q:v 1 -g 5 -c:a mp2 -b:a 128k " +
            quoted(small.path))
            .status,
        0);
    ASSERT_EQ(run_program("ffmpeg -nostdin -v error -y -stream_loop 21 -i " + quoted(small.path) +
                          " -c copy " + quoted(big.path))
                  .status,
              0);
    ASSERT_GT(std::filesystem::file_size(big.path), uintmax_t{1} << 30);
    const std::string probed =
        run_program("ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames"
                    " -of csv=p=0 " +
                    quoted(big.path))
            .output;

    ReaderPtr one(AviReader::create(small.path)), whole(AviReader::create(big.path));
    ASSERT_EQ(one->open(), 1);
    ASSERT_EQ(whole->open(), 1);
    EXPECT_EQ(whole->index_source, IndexSource::indx);
    EXPECT_GE(whole->riff_lists, 2);
    EXPECT_EQ(std::to_string(whole->frame_count) + "\n", probed);
    // The sound of every list is read to its end.
    EXPECT_GT(whole->audio_total, 20 * one->audio_total);
    Bytes sound(1 << 20);
    int64_t heard = 0;
    for (int n; (n = whole->read_audio(sound.data(), int(sound.size()))) > 0;) heard += n;
    EXPECT_EQ(heard, whole->audio_total);
    // Every frame of the copies is a frame of the short film, in order; the copier puts an empty
    // chunk (a dropped frame) where the copies meet.
    // Read a frame at a time: the film is not held in memory.
    const std::vector<Bytes> film = frames_of(*one);
    Bytes frame(size_t(std::max(whole->largest_frame, 1)));
    size_t at = 0, empty = 0, read = 0;
    for (int n; (n = whole->next_video_frame(frame.data(), int32_t(frame.size()))) >= 0; ++read) {
        if (n == 0) {
            empty += 1;
            continue;
        }
        const Bytes& expected = film[at % film.size()];
        ASSERT_TRUE(size_t(n) == expected.size() &&
                    std::equal(expected.begin(), expected.end(), frame.begin()))
            << "frame " << read;
        at += 1;
    }
    EXPECT_EQ(at, 22 * film.size());
    EXPECT_LT(empty, 22u);
    EXPECT_EQ(read, size_t(whole->frame_count));
    std::printf("%d frames (%zu empty) in %d RIFF lists\n", whole->frame_count.load(), empty,
                whole->riff_lists);
}
