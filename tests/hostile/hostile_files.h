#pragma once
// The hostile files as a test gets them, and a folder of the test's own (HOSTILE_WORK_DIR/test)
// for what it writes, so that the tests may run side by side.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostile_films.h"

namespace corvimo::test {

inline std::vector<HostileFile> make_files(const std::string& test) {
    std::filesystem::create_directories(std::string(HOSTILE_WORK_DIR) + "/" + test);
    std::vector<HostileFile> files = hostile_films();
    EXPECT_FALSE(files.empty()) << "the hostile-file generator failed";
    return files;
}

}  // namespace corvimo::test
