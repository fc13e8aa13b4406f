// The fuzz targets' seeds (and, where a fuzz run left them, its corpora) and the hostile films
// replayed through the harnesses in the plain build, and every film among the seeds played to its
// end by corvimo-play under a watchdog: each run ends by itself with status 0 or 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "hostile_films.h"
#include "run_program.h"

namespace corvimo::test {
namespace {

namespace fs = std::filesystem;

const char* const TARGETS[] = {"avi_reader", "avi_reader_sparse", "audio", "decoder"};

// The folders of one target's inputs: its seeds, the inputs kept in fuzz/regressions that once
// failed, and its corpus when a fuzz run left one.
std::vector<std::string> input_folders(const std::string& seeds, const std::string& target) {
    std::vector<std::string> folders{seeds + "/" + target};
    const std::string kept = std::string(FUZZ_REGRESSIONS_DIR) + "/" + target;
    if (fs::is_directory(kept)) folders.push_back(kept);
    const std::string corpus = std::string(FUZZ_CORPUS_DIR) + "/" + target;
    if (fs::is_directory(corpus)) folders.push_back(corpus);
    return folders;
}

// Runs the inputs under folders (a list of quoted paths) through target's harness: it must end
// with status 0 and say how many it replayed; that number.
size_t replay(const std::string& target, const std::string& folders) {
    const ProgramResult r =
        run_program(quoted(bin("corvimo-fuzz-replay")) + " " + target + folders + " 2>&1");
    EXPECT_EQ(r.status, 0) << target << ": " << r.output.substr(0, 4000);
    const std::string said = target + ": ";
    const size_t at = r.output.rfind(said);
    EXPECT_NE(at, std::string::npos) << r.output.substr(0, 4000);
    return at == std::string::npos ? 0 : std::stoul(r.output.substr(at + said.size()));
}

TEST(FuzzReplay, SeedsAndCorporaPassTheHarnessesAndEveryFilmPlaysToItsEnd) {
    const std::string seeds = std::string(FUZZ_REPLAY_WORK_DIR) + "/seeds";
    const ProgramResult made = run_program(
        quoted(FUZZ_MAKE_SEEDS) + " " + quoted(CORVIMO_BUILD_DIR) + " " + quoted(seeds) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    std::vector<std::string> films;
    for (const char* target : TARGETS) {
        SCOPED_TRACE(target);
        std::string folders;
        for (const std::string& folder : input_folders(seeds, target)) {
            folders += " " + quoted(folder);
            if (std::string(target) == "avi_reader")
                for (const auto& entry : fs::recursive_directory_iterator(folder))
                    if (entry.is_regular_file()) films.push_back(entry.path().string());
        }
        EXPECT_GT(replay(target, folders), 0u);
    }
    ASSERT_GE(films.size(), 5u);

    std::vector<ProgramResult> results(films.size());
    run_each(films.size(), std::clamp(std::thread::hardware_concurrency(), 4u, 16u), [&](size_t i) {
        results[i] = run_program("env SDL_AUDIODRIVER=dummy timeout -k 5 120 " +
                                 corvimo::test::quoted(bin("corvimo-play")) + " --report " +
                                 corvimo::test::quoted(films[i]) + " 2>&1 </dev/null");
    });
    for (size_t i = 0; i < films.size(); ++i) {
        SCOPED_TRACE(films[i]);
        const ProgramResult& r = results[i];
        EXPECT_TRUE(r.status == 0 || r.status == 2) << "status " << r.status << "\n"
                                                    << r.output.substr(0, 4000);
        if (r.status == 0) {
            EXPECT_NE(r.output.find("end_reason: end-of-file"), std::string::npos) << r.output;
        }
        EXPECT_EQ(sanitizer_line(r.output), "") << r.output.substr(0, 4000);
    }
}

// Every hostile film through the AVI reader's harness as it stands (the sparse films of several
// GiB where they lie), and what the seed maker makes of each (its first frames, its first sound,
// the small films followed by a hole of 4 GiB) through the other harnesses.
TEST(FuzzReplay, HostileFilmsPassTheHarnesses) {
    std::string films;
    size_t count = 0;
    for (const HostileFile& file : hostile_films())
        if (fs::is_regular_file(file.path)) {
            films += " " + quoted(file.path);
            count += 1;
        }
    ASSERT_GT(count, 300u) << "the hostile-file generator failed";
    const std::string inputs = std::string(FUZZ_REPLAY_WORK_DIR) + "/hostile-inputs";
    fs::remove_all(inputs);
    const ProgramResult made = run_program(quoted(bin("corvimo-fuzz-seeds")) + " --damaged " +
                                           quoted(inputs) + films + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output.substr(0, 4000);

    EXPECT_GE(replay("avi_reader", films), count);
    // Most damaged films still open: each gives a decoder input and, with sound, an audio input.
    for (const char* target : {"avi_reader_sparse", "decoder", "audio"}) {
        SCOPED_TRACE(target);
        EXPECT_GT(replay(target, " " + quoted(inputs + "/" + target)), count / 3);
    }
}

}  // namespace
}  // namespace corvimo::test
