// corvimo-fuzz-seeds [--damaged] OUT FILE...: the seed corpora of the fuzz targets, from films
// and audio streams. Each small film is an AVI reader seed as it stands and, ending in a hole of
// 4 GiB, a seed of the sparse AVI reader; each film gives its first frames to a decoder seed and
// its first audio bytes to an audio seed; each other file is an audio seed. The AVI reader also
// gets films in the extended form of films over 1 GiB (RIFF AVIX lists, super indexes and
// standard index chunks). A film that does not open fails the run, unless --damaged says that
// such films are expected (damaged films, whose inputs the plain tests replay): those give only
// their AVI reader seeds.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "avi/avi_reader.h"
#include "fuzz/harnesses.h"
#include "odml_writer.h"

using namespace corvimo;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int SEED_FRAMES = fuzz::FUZZ_FRAMES;
constexpr int SEED_AUDIO_BYTES = int(fuzz::FUZZ_AUDIO_BYTES);
constexpr uintmax_t LARGEST_READER_SEED = 48 * 1024;

bool write_seed(const fs::path& path, const Bytes& bytes) {
    return test::write_file(path.string(), bytes);
}

// The audio harness's two leading bytes: large pieces, and a reopen near the end.
Bytes audio_seed_prefix() { return {255, 255}; }

void put_le16(Bytes& b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

bool add_film(const fs::path& film, const fs::path& out, bool damaged) {
    const std::string stem = film.stem().string();
    bool ok = true;
    // Only small films seed the AVI reader: every execution of a large one is slow.
    if (fs::file_size(film) <= LARGEST_READER_SEED) {
        fs::copy_file(film, out / "avi_reader" / film.filename(),
                      fs::copy_options::overwrite_existing);
        // The sparse variant: the film followed by a hole of 4 GiB (64 units of 64 MiB).
        const Bytes whole = test::read_file(film.string());
        Bytes sparse{64, 0};
        sparse.insert(sparse.end(), whole.begin(), whole.end());
        ok = write_seed(out / "avi_reader_sparse" / (stem + ".bin"), sparse);
    }
    AviReader* reader = AviReader::create(film.string());
    if (!reader || !reader->open()) {
        AviReader::destroy(reader);
        if (damaged) return ok;
        std::fprintf(stderr, "corvimo-fuzz-seeds: %s does not open\n", film.c_str());
        return false;
    }
    // The harness maps its size bytes v to 16 + v % (FUZZ_PICTURE_LIMIT - 15).
    Bytes decoder;
    put_le16(decoder, std::clamp(reader->width, 16, fuzz::FUZZ_PICTURE_LIMIT) - 16);
    put_le16(decoder, std::clamp(reader->height, 16, fuzz::FUZZ_PICTURE_LIMIT) - 16);
    decoder.insert(decoder.end(), {0, 0, 0xFF});
    std::vector<uint8_t> frame(size_t(std::max(reader->largest_frame, 1)));
    for (int i = 0; i < SEED_FRAMES; ++i) {
        int n = reader->next_video_frame(frame.data(), reader->largest_frame);
        if (n < 0) break;
        if (i > 0) decoder.insert(decoder.end(), fuzz::FRAME_SEPARATOR, fuzz::FRAME_SEPARATOR + 4);
        decoder.insert(decoder.end(), frame.begin(), frame.begin() + n);
    }
    ok = write_seed(out / "decoder" / (stem + ".bin"), decoder) && ok;
    Bytes sound(SEED_AUDIO_BYTES);
    const int n = reader->read_audio(sound.data(), SEED_AUDIO_BYTES);
    if (n > 0) {
        Bytes audio = audio_seed_prefix();
        audio.insert(audio.end(), sound.begin(), sound.begin() + n);
        ok = write_seed(out / "audio" / (stem + ".bin"), audio) && ok;
    }
    AviReader::destroy(reader);
    return ok;
}

bool add_audio_stream(const fs::path& stream, const fs::path& out) {
    const Bytes whole = test::read_file(stream.string());
    Bytes audio = audio_seed_prefix();
    audio.insert(audio.end(), whole.begin(), whole.end());
    audio.resize(std::min(audio.size(), fuzz::AUDIO_INPUT_HEADER + fuzz::FUZZ_AUDIO_BYTES));
    return write_seed(out / "audio" / (stream.stem().string() + ".bin"), audio);
}

}  // namespace

int main(int argc, char** argv) {
    const bool damaged = argc > 1 && std::string(argv[1]) == "--damaged";
    if (damaged) {
        ++argv;
        --argc;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvimo-fuzz-seeds [--damaged] OUT FILE...\n");
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* target : {"avi_reader", "avi_reader_sparse", "audio", "decoder"})
        fs::create_directories(out / target);
    bool ok = true;
    for (const auto& [name, film] :
         {std::pair{"odml_sound", test::made_up(3, 8, 4)},
          std::pair{"odml_video_only", test::made_up(2, 6, 0, 0, false)}}) {
        const test::OdmlImage img = test::build_odml(film);
        Bytes flat(size_t(img.size), 0);
        for (const test::Piece& p : img.pieces)
            std::copy(p.bytes.begin(), p.bytes.end(), flat.begin() + long(p.at));
        ok = write_seed(out / "avi_reader" / (std::string(name) + ".avi"), flat) && ok;
    }
    for (int i = 2; i < argc; ++i) {
        const fs::path file = argv[i];
        ok = (file.extension() == ".avi" ? add_film(file, out, damaged)
                                         : add_audio_stream(file, out)) &&
             ok;
    }
    return ok ? 0 : 1;
}
