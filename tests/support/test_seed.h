#pragma once
// The seeds of a test's random inputs: the fixed ones the test names, unless CORVIMO_TEST_SEED
// gives a number, from which every seed of the run is derived instead. A test program that links
// seed_listener.cpp prints, for every test that fails, the value that makes its inputs again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace corvimo::test {

// The number CORVIMO_TEST_SEED gives (decimal, or hexadecimal after 0x); none when it is not set.
// A value that is not a number ends the program: the fixed seeds must not stand in for it.
inline std::optional<uint32_t> chosen_seed() {
    const char* text = std::getenv("CORVIMO_TEST_SEED");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (*end != '\0' || value > UINT32_MAX) {
        std::fprintf(stderr, "CORVIMO_TEST_SEED=%s is not a number of 32 bits\n", text);
        std::exit(2);
    }
    return uint32_t(value);
}

// The seed of one generator: `fixed`, or a mix of the chosen seed and `fixed`, so that the
// generators of a test stay apart from each other whatever seed is chosen.
inline uint32_t test_seed(uint32_t fixed) {
    const std::optional<uint32_t> chosen = chosen_seed();
    if (!chosen) return fixed;
    uint64_t x = (uint64_t(*chosen) << 32 | fixed) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return uint32_t(x ^ (x >> 31));
}

}  // namespace corvimo::test
