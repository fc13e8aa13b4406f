#pragma once
// The hostile files (damaged films made from the bundled sample, an empty file, a directory, a
// FIFO, ...) as the tests get them. The generator makes the same files on every run, so one set
// in HOSTILE_FILMS_DIR serves every test of a build: the first test to need it makes it while
// the others wait for its lock, and it is kept while it is newer than the generator and the
// sample. The tests only read the files.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace corvimo::test {

struct HostileFile {
    std::string name;
    std::string path;
};

namespace hostile_detail {

inline std::string sample() {
    return (std::filesystem::path(CORVIMO_SAMPLES) / "corvimo-demo.avi").string();
}

// Written once the generator has finished, so that an interrupted run is made again.
inline std::string stamp(const std::string& dir) { return dir + "/made"; }

inline bool current(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto made = fs::last_write_time(stamp(dir), error);
    if (error) return false;
    for (const std::string& source : {std::string(HOSTILE_GENERATOR), sample()}) {
        const auto changed = fs::last_write_time(source, error);
        if (error || changed >= made) return false;
    }
    return true;
}

// Makes the files unless they are current; false when the generator failed.
inline bool make_once(const std::string& dir) {
    const int lock = open((dir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) close(lock);
        return false;
    }
    bool ready = current(dir);
    if (!ready) {
        std::filesystem::remove_all(dir);
        const ProgramResult made = run_program(quoted(HOSTILE_GENERATOR) + " " + quoted(sample()) +
                                               " " + quoted(dir) + " >/dev/null 2>&1");
        ready = made.status == 0 && bool(std::ofstream(stamp(dir)) << "made\n");
    }
    close(lock);
    return ready;
}

}  // namespace hostile_detail

// Every hostile file, in the generator's order; none when the generator failed.
inline std::vector<HostileFile> hostile_films() {
    std::vector<HostileFile> files;
    const std::string dir = HOSTILE_FILMS_DIR;
    if (!hostile_detail::make_once(dir)) return files;
    std::ifstream manifest(dir + "/manifest.txt");
    std::string line;
    while (std::getline(manifest, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) files.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return files;
}

}  // namespace corvimo::test
