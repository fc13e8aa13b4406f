#pragma once
// MD5 digests of decoded pictures, for per-frame checksums.
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvimo {

class Md5 {
public:
    Md5();
    void update(const uint8_t* data, size_t size);
    // The digest as 32 lower-case hex digits; the object is spent afterwards.
    std::string hex_digest();

private:
    void block(const uint8_t* p);
    uint32_t h_[4];
    uint8_t buffer_[64];
    uint64_t length_ = 0;
};

}  // namespace corvimo
