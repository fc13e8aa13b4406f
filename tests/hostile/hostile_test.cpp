// Every program that opens films meets the hostile files: each must play the file, or refuse
// it with status 2 and a message, or (corvimo-decode alone) end with one of the decoder's own
// exit codes. None may
// crash, hang (a time-out fails it) or make a sanitizer speak.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "hostile_files.h"

namespace corvimo::test {
namespace {

namespace fs = std::filesystem;

enum class Outcome { played, refused, decoder_exit, fault };

struct Verdict {
    Outcome outcome = Outcome::fault;
    std::string why;
};

// Seconds a program may take on one file, however damaged, before it counts as hung.
constexpr int TIME_LIMIT = 60;
const std::set<int> DECODER_EXIT_CODES = {101, 102, 103, 104, 108, 109, 111};

// Judges one run. played_marker is what the program prints when it did its work.
Verdict judge(const ProgramResult& r, const std::string& program,
              const std::string& played_marker) {
    if (const std::string report = sanitizer_line(r.output); !report.empty())
        return {Outcome::fault, "sanitizer: " + report};
    if (r.status == 124 || r.status == 128 + 9) return {Outcome::fault, "hung (time-out)"};
    if (r.status > 128)
        return {Outcome::fault, "killed by signal " + std::to_string(r.status - 128)};
    // Only corvimo-decode keeps the decoder's codes: the player refuses such a film or skips
    // the frame.
    if (DECODER_EXIT_CODES.count(r.status) && program == "corvimo-decode")
        return {Outcome::decoder_exit, ""};
    if (r.status == 2) {
        const std::string prefix = program + ": ";
        size_t at = r.output.find(prefix);
        bool said_why = at != std::string::npos && r.output.size() > at + prefix.size() + 3;
        if (!said_why) return {Outcome::fault, "status 2 without a message"};
        return {Outcome::refused, ""};
    }
    if (r.status == 0) {
        bool did_work = r.output.find(played_marker) != std::string::npos;
        return did_work ? Verdict{Outcome::played, ""}
                        : Verdict{Outcome::fault, "status 0 without output"};
    }
    return {Outcome::fault, "status " + std::to_string(r.status)};
}

// Runs the command on every file, several at a time, and checks each verdict. The sound films
// (base_*, and path_300 but for the player) must play; so must at least one damaged file, and at least one be refused.
void run_all(const std::string& test, const std::string& program, const std::string& arguments,
             const std::string& played_marker) {
    const std::vector<HostileFile> files = make_files(test);
    ASSERT_GT(files.size(), 300u);
    std::vector<Verdict> verdicts(files.size());
    std::vector<ProgramResult> results(files.size());
    // The player mostly waits on its clock, so its runs overlap well beyond the processors.
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    const unsigned threads =
        program == "corvimo-play" ? std::clamp(4 * cores, 8u, 32u) : std::min(cores, 16u);
    run_each(files.size(), threads, [&](size_t i) {
        results[i] =
            run_program("env SDL_AUDIODRIVER=dummy timeout -k 5 " + std::to_string(TIME_LIMIT) +
                        " " + corvimo::test::quoted(bin(program)) + " " + arguments + " " +
                        corvimo::test::quoted(files[i].path) + " 2>&1 </dev/null");
        verdicts[i] = judge(results[i], program, played_marker);
    });

    std::map<Outcome, int> counts;
    std::ofstream outcomes(std::string(HOSTILE_WORK_DIR) + "/" + test + "/outcomes.txt");
    static const char* const NAMES[] = {"played", "refused", "decoder-exit", "FAULT"};
    for (size_t i = 0; i < files.size(); ++i) {
        const Verdict& v = verdicts[i];
        counts[v.outcome] += 1;
        outcomes << files[i].name << '\t' << NAMES[int(v.outcome)] << '\t' << results[i].status
                 << '\n';
        EXPECT_NE(v.outcome, Outcome::fault)
            << program << " " << arguments << " on " << files[i].name << " (" << files[i].path
            << "): " << v.why << "\n"
            << results[i].output.substr(0, 4000);
        // The player's path holds 199 characters: it refuses a longer one, saying so.
        const bool long_path = files[i].name == "path_300";
        const bool sound = files[i].name.rfind("base_", 0) == 0 || long_path;
        if (long_path && program == "corvimo-play") {
            EXPECT_EQ(v.outcome, Outcome::refused) << results[i].output;
        } else if (sound) {
            EXPECT_EQ(v.outcome, Outcome::played) << files[i].name << ":\n" << results[i].output;
        }
    }
    EXPECT_GT(counts[Outcome::played], 5);
    EXPECT_GT(counts[Outcome::refused], 5);
    std::printf("%s %s: %zu files: %d played, %d refused, %d decoder exit, %d faults\n",
                program.c_str(), arguments.c_str(), files.size(), counts[Outcome::played],
                counts[Outcome::refused], counts[Outcome::decoder_exit], counts[Outcome::fault]);
}

TEST(HostileFiles, GeneratorMakesEachKindOfDamage) {
    const std::vector<HostileFile> files = make_files("generator");
    std::map<std::string, std::string> by_name;
    for (const HostileFile& f : files) by_name[f.name] = f.path;
    for (const char* name : {"base_absolute",
                             "absolute_cut_at_12",
                             "headers_flip_0",
                             "frames_run_0",
                             "idx1_flip_0",
                             "size_movi_minus1",
                             "size_idx1_past_end",
                             "size_frame_first_zero",
                             "idx1_all_past_end",
                             "idx1_all_at_each_other",
                             "large_frames_60000",
                             "field_frame_count_zero",
                             "no_video_chunks",
                             "stream_100_video",
                             "nested_hdrl_20000",
                             "nested_rec_5000",
                             "vol_bit_0",
                             "empty",
                             "directory",
                             "missing",
                             "path_300",
                             "fifo",
                             "sparse_idx1_past_2g",
                             "sparse_movi_past_4g",
                             "zero_tail_sparse_3g",
                             "zero_tail_8m",
                             "frame_three_bytes_middle",
                             "frame_three_bytes_first",
                             "strf_size_8191",
                             "idx1_empty",
                             "scanned_size_frame_middle_zero",
                             "base_odml",
                             "base_odml_sparse_past_4g",
                             "odml_indx_at_each_other",
                             "odml_ix_count_huge",
                             "odml_riff2_size_minus1"})
        EXPECT_TRUE(by_name.count(name)) << name;
    EXPECT_EQ(by_name["path_300"].size(), 300u);
    EXPECT_TRUE(fs::is_directory(by_name["directory"]));
    EXPECT_EQ(fs::file_size(by_name["empty"]), 0u);
    EXPECT_FALSE(fs::exists(by_name["missing"]));
    // The large frames are there: the file holds a chunk of more than 48,000 bytes.
    ProgramResult info = run_program(corvimo::test::quoted(bin("corvimo-decode")) + " --info " +
                                     corvimo::test::quoted(by_name["large_frames_60000"]));
    EXPECT_EQ(key_values(info.output)["largest_frame"], "60000");
    // The sound film all else is made from: 30 frames with their audio, from the idx1 index.
    info = run_program(corvimo::test::quoted(bin("corvimo-decode")) + " --info " +
                       corvimo::test::quoted(by_name["base_absolute"]));
    auto values = key_values(info.output);
    EXPECT_EQ(values["frame_count"], "30");
    EXPECT_EQ(values["index"], "idx1-absolute");
    EXPECT_NE(values["audio_chunk_count"], "0");
}

TEST(HostileFiles, DecodeInfo) {
    run_all("decode_info", "corvimo-decode", "--info", "frame_count: ");
}

TEST(HostileFiles, DecodeMd5) { run_all("decode_md5", "corvimo-decode", "--md5", "frame 0: "); }

// Every film played to its end, with sound and without: each playback ends by itself (no
// hang: the watchdog's time-out fails it, as a signal does).
TEST(HostileFiles, PlayToTheEnd) {
    run_all("play_to_end", "corvimo-play", "--report", "end_reason: ");
}

TEST(HostileFiles, PlayToTheEndWithoutSound) {
    run_all("play_to_end_quiet", "corvimo-play", "--report --script 'audio; play; wait-end; quit'",
            "end_reason: ");
}

// A short bounded session: play, seek forward and back, fast forward on and off, stop.
TEST(HostileFiles, PlayReport) {
    run_all(
        "play_report", "corvimo-play",
        "--report --script 'play; wait 100; forward; wait 50; back; ff; wait 50; ff; stop; quit'",
        "frames_decoded: ");
}

}  // namespace
}  // namespace corvimo::test
