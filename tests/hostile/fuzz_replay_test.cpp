// The fuzz targets' seeds (and, where a fuzz run left them, its corpora) replayed through the
// harnesses in the plain build, and every film among them played to its end by corvimo-play
// under a watchdog: each run ends by itself with status 0 or 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "run_program.h"

namespace corvimo::test {
namespace {

namespace fs = std::filesystem;

const char* const TARGETS[] = {"avi_reader", "avi_reader_sparse", "audio", "decoder"};

// The folders of one target's inputs: its seeds, and its corpus when a fuzz run left one.
std::vector<std::string> input_folders(const std::string& seeds, const std::string& target) {
    std::vector<std::string> folders{seeds + "/" + target};
    const std::string corpus = std::string(FUZZ_CORPUS_DIR) + "/" + target;
    if (fs::is_directory(corpus)) folders.push_back(corpus);
    return folders;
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
        const ProgramResult r =
            run_program(quoted(bin("corvimo-fuzz-replay")) + " " + target + folders + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.output.substr(0, 4000);
        EXPECT_NE(r.output.find("inputs replayed"), std::string::npos) << r.output.substr(0, 4000);
    }
    ASSERT_GE(films.size(), 5u);

    std::vector<ProgramResult> results(films.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < films.size();)
            results[i] = run_program("env SDL_AUDIODRIVER=dummy timeout -k 5 120 " +
                                     corvimo::test::quoted(bin("corvimo-play")) + " --report " +
                                     corvimo::test::quoted(films[i]) + " 2>&1 </dev/null");
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 4u, 16u); ++t)
        pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    for (size_t i = 0; i < films.size(); ++i) {
        SCOPED_TRACE(films[i]);
        const ProgramResult& r = results[i];
        EXPECT_TRUE(r.status == 0 || r.status == 2) << "status " << r.status << "\n"
                                                    << r.output.substr(0, 4000);
        if (r.status == 0) {
            EXPECT_NE(r.output.find("end_reason: end-of-file"), std::string::npos) << r.output;
        }
        for (const char* word : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(r.output.find(word), std::string::npos) << r.output.substr(0, 4000);
    }
}

}  // namespace
}  // namespace corvimo::test
