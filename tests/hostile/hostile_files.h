#pragma once
// The hostile files as a test gets them: made by the generator into a folder of the test's own,
// so that the tests may run side by side.
#include <gtest/gtest.h>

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

inline std::vector<HostileFile> make_files(const std::string& test) {
    const std::string dir = std::string(HOSTILE_WORK_DIR) + "/" + test;
    std::filesystem::remove_all(dir);
    const std::string sample = std::string(CORVIMO_SAMPLES) + "/corvimo-demo.avi";
    ProgramResult made =
        run_program(quoted(HOSTILE_GENERATOR) + " " + quoted(sample) + " " + quoted(dir) + " 2>&1");
    EXPECT_EQ(made.status, 0) << made.output;
    std::vector<HostileFile> files;
    std::ifstream manifest(dir + "/manifest.txt");
    std::string line;
    while (std::getline(manifest, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos) files.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return files;
}

}  // namespace corvimo::test
