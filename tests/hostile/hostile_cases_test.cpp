// Hostile files of the kinds that can hang a player, make it refuse good frames or end it: the
// films behind them play whole, a damaged frame is skipped and counted, a first frame the
// decoder refuses refuses the film with a message, and a lying stream header costs no memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <map>

#include "hostile_files.h"

namespace corvimo::test {
namespace {

std::map<std::string, std::string> files_by_name(const std::string& test) {
    std::map<std::string, std::string> by_name;
    for (const HostileFile& f : make_files(test)) by_name[f.name] = f.path;
    return by_name;
}

ProgramResult run(const std::string& program, const std::string& arguments,
                  const std::string& path) {
    return run_program("env SDL_AUDIODRIVER=dummy timeout -k 5 60 " + quoted(bin(program)) + " " +
                       arguments + " " + quoted(path) + " 2>&1 </dev/null");
}

// Every one of these holds the 30 frames of the base film, which decode to the same pictures.
TEST(HostileCases, FilmsBehindDamageAndSizePlayWhole) {
    auto files = files_by_name("cases_whole");
    const ProgramResult base = run("corvimo-decode", "--md5", files.at("base_absolute"));
    ASSERT_EQ(base.status, 0) << base.output;
    for (const char* name :
         {"sparse_idx1_past_2g", "sparse_movi_past_4g", "zero_tail_sparse_3g", "zero_tail_8m",
          "idx1_empty", "idx1_audio_records_only", "idx1_ids_to_stream_7", "field_frame_count_zero",
          "strf_size_8191", "scanned_size_frame_second_zero", "scanned_size_frame_second_minus1",
          "scanned_size_frame_middle_plus100", "scanned_size_frame_middle_minus10"}) {
        SCOPED_TRACE(name);
        const ProgramResult info = run("corvimo-decode", "--info", files.at(name));
        EXPECT_EQ(key_values(info.output)["frame_count"], "30") << info.output;
        const ProgramResult md5 = run("corvimo-decode", "--md5", files.at(name));
        EXPECT_EQ(md5.status, 0);
        EXPECT_EQ(md5.output, base.output);
    }
    const ProgramResult far = run("corvimo-decode", "--info", files.at("sparse_movi_past_4g"));
    EXPECT_GT(std::stoll(key_values(far.output)["movi_position"]), 4ll << 30);
}

TEST(HostileCases, ADamagedFrameIsSkippedAndCounted) {
    auto files = files_by_name("cases_damaged");
    const ProgramResult played =
        run("corvimo-play", "--report", files.at("frame_three_bytes_middle"));
    ASSERT_EQ(played.status, 0) << played.output;
    auto report = key_values(played.output);
    EXPECT_EQ(report["frames_decoded"], "30");
    EXPECT_EQ(report["frames_damaged"], "1");
    EXPECT_EQ(report["end_reason"], "end-of-file");
    // corvimo-decode keeps the decoder's exit code, after the frames before, and names the cause.
    const ProgramResult decoded =
        run("corvimo-decode", "--md5", files.at("frame_three_bytes_middle"));
    EXPECT_EQ(decoded.status, 101);
    EXPECT_NE(decoded.output.find("frame 14: "), std::string::npos);
    EXPECT_NE(decoded.output.find("uses a video object header without a video object layer header, "
                                  "which the decoder does not decode (exit code 101)"),
              std::string::npos)
        << decoded.output;
}

// Wherever corvimo-decode ends at the first frame with a decoder code, corvimo-play refuses the
// film with status 2 and a line that names the cause.
TEST(HostileCases, AFirstFrameTheDecoderRefusesRefusesTheFilm) {
    int refused = 0;
    for (const HostileFile& f : make_files("cases_first_frame")) {
        if (f.name.rfind("vol_bit_", 0) != 0 && f.name != "frame_three_bytes_first") continue;
        const ProgramResult decoded = run("corvimo-decode", "--md5", f.path);
        if (decoded.status < 101 || decoded.status > 111 ||
            decoded.output.find("frame 0: ") != std::string::npos)
            continue;
        SCOPED_TRACE(f.name);
        refused += 1;
        const ProgramResult played = run("corvimo-play", "--report", f.path);
        EXPECT_EQ(played.status, 2) << played.output;
        const bool named =
            played.output.find("corvimo-play: \"" + f.path + "\" uses ") != std::string::npos ||
            played.output.find("its first frame has") != std::string::npos;
        EXPECT_TRUE(named) << played.output;
    }
    EXPECT_GE(refused, 1);
}

// Runs the program on its own (no shell between) with its output into out_path; returns its
// exit status and, in peak_kib, its peak resident memory.
int run_measured(const std::vector<std::string>& argv, const std::string& out_path,
                 long& peak_kib) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    peak_kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(HostileCases, ALyingStreamHeaderSizeCostsNoMemory) {
    auto files = files_by_name("cases_memory");
    const std::string out = std::string(HOSTILE_WORK_DIR) + "/cases_memory/report.txt";
    long peak = 0, base_peak = 0;
    const std::string script = "double; play; wait-end; quit";
    ASSERT_EQ(run_measured(
                  {bin("corvimo-play"), "--report", "--script", script, files.at("base_absolute")},
                  out, base_peak),
              0);
    ASSERT_EQ(run_measured(
                  {bin("corvimo-play"), "--report", "--script", script, files.at("strf_size_8191")},
                  out, peak),
              0);
    std::ifstream report(out);
    const std::string text((std::istreambuf_iterator<char>(report)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(key_values(text)["frames_decoded"], "30") << text;
    // Stores, preview and display for 8191 x 8191 would take more than a gigabyte; the film is
    // the base film but for its header (whose peak is some 13 MiB, more under the sanitizers).
    EXPECT_LT(peak, base_peak + 20 * 1024)
        << "peak KiB; the same film with a true header: " << base_peak;
    // corvimo-decode too sets its decoding up for the pictures the stream holds.
    for (const char* name : {"base_absolute", "strf_size_8191"}) {
        long& measured = std::string(name) == "base_absolute" ? base_peak : peak;
        ASSERT_EQ(run_measured({bin("corvimo-decode"), "--rgb565", "/dev/null", "--mode", "9",
                                files.at(name)},
                               out, measured),
                  0);
    }
    EXPECT_LT(peak, base_peak + 20 * 1024)
        << "peak KiB of corvimo-decode; with a true header: " << base_peak;
}

}  // namespace
}  // namespace corvimo::test
