#pragma once
// The films a command storm opens: the good ones and a few dozen damaged ones made by the
// hostile-file generator, with what the AVI reader makes of each.
#include <map>
#include <string>
#include <vector>

namespace corvimo::test {

struct StormFilm {
    std::string name;
    std::string path;
    int frame_count = 0;  // as the AVI reader counts them; 0 when it cannot open the file
};

struct StormFilms {
    std::vector<StormFilm> good;     // the bundled sample and the playback fixtures
    std::vector<StormFilm> hostile;  // damaged films, besides an empty file, a directory, ...
    std::map<std::string, int> frame_counts;  // by path, for every film of both lists

    const StormFilm* named(const std::string& name) const {
        for (const StormFilm& film : hostile)
            if (film.name == name) return &film;
        return nullptr;
    }
};

// Picks every stride-th of the hostile files, and every one named in always, leaving out those
// the decoder ends the process on (corvimo-decode --md5 tells). Empty lists when the generator
// fails.
StormFilms make_storm_films(int stride, const std::vector<std::string>& always);

}  // namespace corvimo::test
