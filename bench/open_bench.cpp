// Opening a two-hour film in the extended form of films over 1 GiB: 180,000 frames and 45,000
// audio chunks in five RIFF lists, the last ones past 4 GiB, as a sparse file. The open reads the
// headers and the indexes only.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "avi/avi_reader.h"
#include "odml_writer.h"

namespace {

void BM_OpenTwoHourFilm(benchmark::State& state) {
    using namespace corvimo::test;
    const std::string path = "/tmp/corvimo-open-bench.avi";
    const OdmlImage img = build_odml(made_up(5, 36000, 9000, int64_t{1000} << 20));
    if (!write_sparse(path, img)) {
        state.SkipWithError("cannot write the film");
        return;
    }
    int frames = 0;
    for (auto _ : state) {
        corvimo::AviReader* reader = corvimo::AviReader::create(path);
        if (reader->open() != 1 || reader->index_source != corvimo::IndexSource::indx)
            state.SkipWithError("not opened");
        frames = reader->frame_count;
        corvimo::AviReader::destroy(reader);
    }
    state.counters["frames"] = frames;
    state.counters["gib"] = double(img.size) / double(1 << 30);
    std::remove(path.c_str());
}
BENCHMARK(BM_OpenTwoHourFilm)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
