#pragma once
#include <unistd.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "avi/avi_reader.h"
#include "avi_writer.h"

namespace corvimo::test {

struct ReaderDeleter {
    void operator()(AviReader* r) const { AviReader::destroy(r); }
};
using ReaderPtr = std::unique_ptr<AviReader, ReaderDeleter>;

inline std::string temp_path(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : test)
        if (c == '/') c = '_';
    // The process id too: other checkouts on the machine may run the same test at the same time.
    return ::testing::TempDir() + "corvimo_" + std::to_string(getpid()) + "_" + test + "_" + name;
}

// Writes the image to a temporary file and opens a reader on it; `opened` receives open()'s result.
inline ReaderPtr open_image(const Bytes& bytes, int* opened = nullptr) {
    std::string path = temp_path("film.avi");
    EXPECT_TRUE(write_file(path, bytes));
    ReaderPtr reader(AviReader::create(path));
    unlink(path.c_str());  // the reader keeps the file open; nothing is left behind
    int result = reader->open();
    if (opened) *opened = result;
    return reader;
}

// A film of `frames` video chunks and `audio_chunks` audio chunks, interleaved one to one.
inline AviLayout film(int frames, int audio_chunks, IndexKind index = IndexKind::absolute,
                      int audio_size = 3000) {
    AviLayout layout;
    layout.streams.push_back(video_stream(176, 144, uint32_t(frames)));
    if (audio_chunks)
        layout.streams.push_back(audio_stream(2, 16, uint32_t(audio_chunks * audio_size / 4)));
    for (int i = 0; i < std::max(frames, audio_chunks); ++i) {
        if (i < frames)
            layout.movi.push_back(
                {"00dc", pattern(100 + i * 3, uint8_t(i)), i % 10 == 0 ? 0x10u : 0u});
        if (i < audio_chunks)
            layout.movi.push_back({"01wb", pattern(size_t(audio_size), uint8_t(200 + i))});
    }
    layout.index = index;
    return layout;
}

}  // namespace corvimo::test
