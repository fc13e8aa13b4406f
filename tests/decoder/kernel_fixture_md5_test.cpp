// The whole decoder on every fixture, with the fastest kernels and with the portable ones forced:
// both give the committed per-frame MD5 list, and every converter writes the same pixels, as
// decoded and as Clean Video shows them. The filtered pictures of the films listed in a folder's
// clean/ are the committed ones there, with either kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace corvimo {
namespace {

namespace fs = std::filesystem;
using test::quoted;
using test::run_program;

const std::string DATA = std::string(CORVIMO_TEST_DATA) + "/";
// The folders whose films have a committed MD5 list beside them.
const char* const FOLDERS[] = {"decoder", "bframes"};

std::vector<std::string> fixtures() {
    std::vector<std::string> names;
    for (const char* folder : FOLDERS)
        for (const auto& entry : fs::directory_iterator(DATA + folder))
            if (entry.path().extension() == ".md5")
                names.push_back(std::string(folder) + "/" + entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs corvimo-decode with `arguments` on the fixture, with the portable kernels forced or not;
// fails the test unless it exits with status 0.
std::string decode(const std::string& arguments, const std::string& name, bool portable) {
    const std::string command =
        std::string(portable ? "CORVIMO_PORTABLE_KERNELS=1 " : "CORVIMO_PORTABLE_KERNELS= ") +
        quoted(test::bin("corvimo-decode")) + " " + arguments + " " + quoted(DATA + name + ".avi");
    const auto result = run_program(command);
    EXPECT_EQ(result.status, 0) << command;
    return result.output;
}

class FixtureWithEitherKernels : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(test::bin("corvimo-decode")))
            << "build corvimo-decode first: " << test::bin("corvimo-decode");
    }
};

TEST_P(FixtureWithEitherKernels, Md5ListIsTheCommittedOne) {
    const std::string expected = read_text(DATA + GetParam() + ".md5");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(decode("--md5", GetParam(), false), expected) << "fastest kernels";
    EXPECT_EQ(decode("--md5", GetParam(), true), expected) << "portable kernels";
}

TEST_P(FixtureWithEitherKernels, EveryConverterWritesTheSamePixels) {
    // The doubled layouts keep their default line skip, which leaves room for the doubled lines.
    for (const char* clean : {"", "--clean "})
        for (const char* mode : {"5 --line-skip 3", "7 --line-skip 3", "8", "9"}) {
            const std::string arguments = std::string(clean) + "--rgb565 - --mode " + mode;
            const std::string fast = decode(arguments, GetParam(), false);
            const std::string portable = decode(arguments, GetParam(), true);
            ASSERT_FALSE(portable.empty()) << arguments;
            EXPECT_TRUE(fast == portable) << arguments << ": " << fast.size() << " and "
                                          << portable.size() << " bytes differ";
        }
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureWithEitherKernels, testing::ValuesIn(fixtures()),
                         test_name);

// The films with a committed list of their filtered pictures, in FOLDER/clean/NAME.md5.
std::vector<std::string> clean_fixtures() {
    std::vector<std::string> names;
    for (const char* folder : FOLDERS)
        for (const auto& entry : fs::directory_iterator(DATA + folder + "/clean"))
            if (entry.path().extension() == ".md5")
                names.push_back(std::string(folder) + "/" + entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

using CleanFixture = FixtureWithEitherKernels;

TEST_P(CleanFixture, FilteredPicturesAreTheCommittedOnes) {
    const fs::path name(GetParam());
    const std::string expected = read_text(DATA + name.parent_path().string() + "/clean/" +
                                           name.filename().string() + ".md5");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(decode("--clean --md5", GetParam(), false), expected) << "fastest kernels";
    EXPECT_EQ(decode("--clean --md5", GetParam(), true), expected) << "portable kernels";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CleanFixture, testing::ValuesIn(clean_fixtures()), test_name);

}  // namespace
}  // namespace corvimo
