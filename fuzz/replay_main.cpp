// corvimo-fuzz-replay TARGET PATH...: runs every file under each PATH (a file or a folder,
// searched through) through the harness of TARGET (avi_reader, avi_reader_sparse, audio or
// decoder), as the fuzzer would, without libFuzzer. A harness that finds a fault aborts. A film
// too large to hold in memory (a sparse one of several GiB) is read where it lies by the AVI
// reader's harness.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/harnesses.h"

namespace fs = std::filesystem;
using namespace corvimo::fuzz;

constexpr uintmax_t LARGEST_HELD_INPUT = uintmax_t{256} << 20;

int main(int argc, char** argv) {
    using Harness = void (*)(const uint8_t*, size_t);
    const std::string target = argc > 1 ? argv[1] : "";
    const Harness harness = target == "avi_reader"          ? run_avi_reader
                            : target == "avi_reader_sparse" ? run_avi_reader_sparse
                            : target == "audio"             ? run_audio_module
                            : target == "decoder"           ? run_decoder
                                                            : nullptr;
    if (!harness || argc < 3) {
        std::fprintf(
            stderr,
            "usage: corvimo-fuzz-replay avi_reader|avi_reader_sparse|audio|decoder PATH...\n");
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const fs::path path = argv[i];
        if (fs::is_directory(path)) {
            for (const auto& entry : fs::recursive_directory_iterator(path))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.push_back(path);
        }
    }
    for (const fs::path& input : inputs) {
        if (harness == run_avi_reader && fs::file_size(input) > LARGEST_HELD_INPUT) {
            run_avi_reader_file(input.c_str());
            continue;
        }
        std::ifstream in(input, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        if (!in.eof() && !in) {
            std::fprintf(stderr, "corvimo-fuzz-replay: cannot read %s\n", input.c_str());
            return 1;
        }
        harness(bytes.data(), bytes.size());
    }
    std::printf("%s: %zu inputs replayed\n", target.c_str(), inputs.size());
    return 0;
}
