/*
 * Builds the film lists a storm draws from. Damaged films are picked by stride or name, tried in
 * the decoder as a separate program, and the survivors listed beside the good ones. The AVI reader
 * then counts each listed film's frames, the bounds StormObserver checks against.
 */
#include "storm_films.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "avi/avi_reader.h"
#include "engine_fixture.h"
#include "hostile_films.h"
#include "run_program.h"

namespace corvimo::test {

namespace {

// A film that does not open counts 0, so StormObserver reports any frame decoded from it.
int frames_in(const std::string& path) {
    AviReader* reader = AviReader::create(path);
    const int n = reader && reader->file && reader->file->handle >= 0 && reader->open() == 1
                      ? reader->frame_count.load()
                      : 0;
    AviReader::destroy(reader);
    return n;
}

// The decoder's own exit codes: a film that ends corvimo-decode with one of them would end the
// storm's process too.
bool decoder_ends_process(const std::string& path) {
    const ProgramResult r =
        run_program(quoted(bin("corvimo-decode")) + " --md5 " + quoted(path) + " >/dev/null 2>&1");
    return r.status != 0 && r.status != 2;
}

}  // namespace

StormFilms make_storm_films(int stride, const std::vector<std::string>& always) {
    StormFilms films;
    const std::vector<HostileFile> hostile = hostile_films();
    if (hostile.empty()) return films;

    std::vector<StormFilm> candidates;
    const std::set<std::string> named(always.begin(), always.end());
    // stride must not be 0; 11 takes indices 0, 11, 22, and a file also named is still added once.
    for (size_t i = 0; i < hostile.size(); ++i)
        if (i % size_t(stride) == 0 || named.count(hostile[i].name))
            candidates.push_back({hostile[i].name, hostile[i].path});

    // corvimo-decode is slow under the sanitizers: several at a time.
    std::vector<char> ends(candidates.size(), 0);
    // Concurrent calls write separate chars; vector<bool> would pack them into shared bytes.
    run_each(candidates.size(), 8,
             [&](size_t i) { ends[i] = decoder_ends_process(candidates[i].path); });

    for (size_t i = 0; i < candidates.size(); ++i)
        if (!ends[i]) films.hostile.push_back(candidates[i]);
    // Order matters: the storm tests index good[0] and good[2].
    for (const std::string& path : {SAMPLE, QCIF, SMALL})
        films.good.push_back({std::filesystem::path(path).filename().string(), path});
    for (auto* list : {&films.good, &films.hostile})
        for (StormFilm& film : *list) {
            film.frame_count = frames_in(film.path);
            films.frame_counts[film.path] = film.frame_count;
        }
    return films;
}

}  // namespace corvimo::test
