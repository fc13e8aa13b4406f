// Loading the audio module at start: from the program's directory, or the file the
// environment names; anything short of all thirteen entry points means audio unavailable.
#include "audio/audio_library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

// C linkage gives the array the same symbol name in C and C++, so the table can be compared across
// the two languages.
extern "C" const size_t mpegaudio_c_offsets[11];

namespace corvimo::test {
namespace {

// The player (C++) and a C build of the module read the records at the same places.
TEST(ModuleHeader, CAndCppAgreeOnTheRecords) {
    // The order here must match the order of the C table, since the two are compared element by
    // element. The two sizes at the end also catch a change that moves none of the listed fields.
    const size_t cpp[] = {
        offsetof(mpegaudio_decoder, input),
        offsetof(mpegaudio_decoder, output),
        offsetof(mpegaudio_input, position),
        offsetof(mpegaudio_input, handle),
        offsetof(mpegaudio_output, pcm),
        offsetof(mpegaudio_output, samples),
        offsetof(mpegaudio_output, bytes_per_sample),
        offsetof(mpegaudio_output, channels),
        offsetof(mpegaudio_output, sample_rate),
        sizeof(mpegaudio_codec_module),
        sizeof(mpegaudio_input_module),
    };
    EXPECT_TRUE(std::equal(std::begin(cpp), std::end(cpp), mpegaudio_c_offsets));
    EXPECT_EQ(offsetof(mpegaudio_decoder, input), 0u)
        << "the first word points to the input record";
}

// Follows the link the Linux kernel keeps to the running executable, so the answer does not depend
// on the working directory.
std::string directory_of_this_program() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// The path of the loaded object that contains this address, as the dynamic linker knows it. The
// tests use it to prove which file an entry point really came from.
std::string file_of(void* entry) {
    Dl_info info{};
    EXPECT_NE(dladdr(entry, &info), 0);
    return info.dli_fname != nullptr ? info.dli_fname : "";
}

// The entry points as plain pointers, so that all_set and all_null can check them in one sweep. An
// entry point added to AudioLibrary has to be added here too, or neither check will notice it.
std::array<void*, 13> entries(const AudioLibrary& lib) {
    return {reinterpret_cast<void*>(lib.mpeg_codec_module_register),
            reinterpret_cast<void*>(lib.memory_input_feed),
            reinterpret_cast<void*>(lib.memory_input_module_register),
            reinterpret_cast<void*>(lib.audio_output_module_register),
            reinterpret_cast<void*>(lib.decoder_input_new),
            reinterpret_cast<void*>(lib.decoder_input_open),
            reinterpret_cast<void*>(lib.decoder_input_close),
            reinterpret_cast<void*>(lib.decoder_input_delete),
            reinterpret_cast<void*>(lib.decoder_new),
            reinterpret_cast<void*>(lib.decoder_delete),
            reinterpret_cast<void*>(lib.decoder_input_module_register),
            reinterpret_cast<void*>(lib.decoder_codec_module_register),
            reinterpret_cast<void*>(lib.decoder_decode)};
}

bool all_set(const AudioLibrary& lib) {
    const auto e = entries(lib);
    return std::none_of(e.begin(), e.end(), [](void* p) { return p == nullptr; });
}

// Not the opposite of all_set: a half-filled table fails both, which is what a load that stopped
// midway would leave.
bool all_null(const AudioLibrary& lib) {
    const auto e = entries(lib);
    return std::all_of(e.begin(), e.end(), [](void* p) { return p == nullptr; });
}

class AudioLibraryTest : public testing::Test {
protected:
    // The environment belongs to the whole process, so a path left set would steer the loads of
    // later tests.
    void TearDown() override { unsetenv(AUDIO_MODULE_VARIABLE); }
};

TEST_F(AudioLibraryTest, LoadsTheModuleBesideTheProgram) {
    // The variable may also come from the shell that started the tests, so it is cleared before
    // the default place is tried.
    unsetenv(AUDIO_MODULE_VARIABLE);
    ASSERT_TRUE(load_audio_library());
    EXPECT_TRUE(audio_library.available);
    EXPECT_TRUE(all_set(audio_library));
    EXPECT_EQ(file_of(reinterpret_cast<void*>(audio_library.decoder_decode)),
              directory_of_this_program() + "/" + AUDIO_MODULE_NAME);
    // A working module, the whole way from a new decoder to its deletion.
    mpegaudio_decoder* decoder = nullptr;
    // Calling through the pointers shows that they lead to working code, which being non-null does
    // not.
    ASSERT_EQ(audio_library.decoder_new(&decoder), 0);
    EXPECT_EQ(audio_library.decoder_delete(decoder), 0);
}

TEST_F(AudioLibraryTest, LoadsTheFileTheEnvironmentNames) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("corvimo-audio-" + std::to_string(getpid()));
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    std::filesystem::create_directories(dir);
    // Both directory and name differ from the default, so the path checked below can only come
    // from the variable.
    const auto copy = dir / "renamed-module.so";
    std::filesystem::copy_file(directory_of_this_program() + "/" + AUDIO_MODULE_NAME, copy,
                               std::filesystem::copy_options::overwrite_existing);
    setenv(AUDIO_MODULE_VARIABLE, copy.c_str(), 1);
    EXPECT_TRUE(load_audio_library());
    EXPECT_EQ(file_of(reinterpret_cast<void*>(audio_library.decoder_new)), copy.string());
    // On Linux a mapped file stays usable after its name is removed, so the loaded module does not
    // stand in the way.
    std::filesystem::remove_all(dir);
}

struct UnavailableCase {
    const char* name;
    std::string path;
    bool opens;  // a shared object that loads, only short of an entry point
};

class UnavailableTest : public testing::TestWithParam<UnavailableCase> {
protected:
    // Parameterized tests need a fixture of their own base type, so the same cleanup is repeated
    // here.
    void TearDown() override { unsetenv(AUDIO_MODULE_VARIABLE); }
};

// After a good load, so that a failed one is seen to clear what was there.
TEST_P(UnavailableTest, LeavesAudioUnavailable) {
    unsetenv(AUDIO_MODULE_VARIABLE);
    ASSERT_TRUE(load_audio_library());
    setenv(AUDIO_MODULE_VARIABLE, GetParam().path.c_str(), 1);
    EXPECT_FALSE(load_audio_library());
    EXPECT_FALSE(audio_library.available);
    EXPECT_TRUE(all_null(audio_library));
    // Opens the file directly to confirm that the case tests what it claims: the first two cannot
    // be opened at all, while the last two do open, so their failure has to come from the entry
    // points.
    void* handle = dlopen(GetParam().path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(handle != nullptr, GetParam().opens);
    if (handle != nullptr) {
        dlclose(handle);
    }
}

// The last argument names each test after its case; GoogleTest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Modules, UnavailableTest,
    testing::Values(UnavailableCase{"missing_file", "/nonexistent/libcorvimo-mpegaudio.so", false},
                    UnavailableCase{"not_a_library",
                                    std::string(CORVIMO_TEST_DATA) + "/audio/l3_8k_mono.mp3",
                                    false},
                    UnavailableCase{"no_audio_output_module_register", BROKEN_MODULE_1, true},
                    UnavailableCase{"no_decoder_decode", BROKEN_MODULE_2, true}),
    [](const testing::TestParamInfo<UnavailableCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvimo::test
