#pragma once
// Runs a command line through the shell and collects what it printed and its exit status.
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvimo::test {

struct ProgramResult {
    int status = -1;     // exit status, or 128 + signal
    std::string output;  // standard output (standard error too when asked)
};

inline ProgramResult run_program(const std::string& command) {
    ProgramResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return result;
}

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Parses `key: value` lines.
inline std::map<std::string, std::string> key_values(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(": ");
        if (colon != std::string::npos) values[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return values;
}

inline std::string bin(const std::string& program) {
    return std::string(CORVIMO_BIN_DIR) + "/" + program;
}

// Calls each(i) for every i below count, on that many threads at once (at least one), each
// taking the next i as it finishes one.
template <typename Each>
void run_each(size_t count, unsigned threads, Each each) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(threads, 1u); ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < count;) each(i);
        });
    for (std::thread& t : pool) t.join();
}

// The first line of a program's output that a sanitizer wrote (an AddressSanitizer,
// LeakSanitizer, ThreadSanitizer or UndefinedBehaviorSanitizer report, or a "runtime error:"),
// empty when there is none.
inline std::string sanitizer_line(const std::string& output) {
    size_t at = std::string::npos;
    for (const char* word : {"Sanitizer", "runtime error:"}) at = std::min(at, output.find(word));
    if (at == std::string::npos) return {};
    const size_t newline = output.rfind('\n', at);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    return output.substr(begin, output.find('\n', at) - begin);
}

}  // namespace corvimo::test
