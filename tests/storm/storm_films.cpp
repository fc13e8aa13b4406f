#include "storm_films.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "avi/avi_reader.h"
#include "engine_fixture.h"
#include "run_program.h"

namespace corvimo::test {

namespace {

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

// The generator makes the same files on every run, but takes long under the sanitizers: the
// files made before are kept while they are newer than the generator and the sample. The stamp
// is written once the generator has finished, so an interrupted run is made again.
std::string stamp(const std::string& work_dir) { return work_dir + "/made"; }

bool films_current(const std::string& work_dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto made = fs::last_write_time(stamp(work_dir), error);
    if (error) return false;
    for (const std::string& source : {std::string(HOSTILE_GENERATOR), SAMPLE}) {
        const auto changed = fs::last_write_time(source, error);
        if (error || changed >= made) return false;
    }
    return true;
}

// Makes the films unless they are current. The tests of a run share them: one makes them while
// the others wait for its lock.
bool make_films_once(const std::string& work_dir) {
    const int lock = open((work_dir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) close(lock);
        return false;
    }
    bool ready = films_current(work_dir);
    if (!ready) {
        std::filesystem::remove_all(work_dir);
        const ProgramResult made = run_program(quoted(HOSTILE_GENERATOR) + " " + quoted(SAMPLE) +
                                               " " + quoted(work_dir) + " >/dev/null 2>&1");
        ready = made.status == 0 && bool(std::ofstream(stamp(work_dir)) << "made\n");
    }
    close(lock);
    return ready;
}

}  // namespace

StormFilms make_storm_films(const std::string& work_dir, int stride,
                            const std::vector<std::string>& always) {
    StormFilms films;
    if (!make_films_once(work_dir)) return films;

    std::vector<StormFilm> candidates;
    const std::set<std::string> named(always.begin(), always.end());
    std::ifstream manifest(work_dir + "/manifest.txt");
    std::string line;
    for (int i = 0; std::getline(manifest, line); ++i) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        StormFilm film{line.substr(0, tab), line.substr(tab + 1)};
        if (i % stride == 0 || named.count(film.name)) candidates.push_back(film);
    }

    // corvimo-decode is slow under the sanitizers: several at a time.
    std::vector<char> ends(candidates.size(), 0);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < candidates.size();)
                ends[i] = decoder_ends_process(candidates[i].path);
        });
    for (std::thread& t : pool) t.join();

    for (size_t i = 0; i < candidates.size(); ++i)
        if (!ends[i]) films.hostile.push_back(candidates[i]);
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
