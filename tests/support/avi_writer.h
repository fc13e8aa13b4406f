/*
 * Composes a film from the inside out: the byte helpers append little-endian fields, chunk() and
 * list() wrap finished bytes behind their size, and the stream functions nest those into strl
 * lists. build_avi() takes these lists with the movi chunks of an AviLayout and joins them into
 * one image, noting where each chunk's data lands. Sizes are written from finished contents, so
 * inner parts must be complete before they are wrapped. write_file() and read_file() move such
 * images to and from disk.
 */
#pragma once
// Builds AVI file images for tests, so that a test can make exactly the file it needs.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corvimo::test {

using Bytes = std::vector<uint8_t>;

// Keeps the low 16 bits only: 0x12345 gives the bytes 45 23.
inline void put_le16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put_le32(Bytes& b, uint32_t v) {
    put_le16(b, v & 0xFFFF);
    put_le16(b, v >> 16);
}
inline void put_id(Bytes& b, const std::string& id) {
    // Exactly four bytes go out: a short id is filled with spaces, a long one cut.
    for (int i = 0; i < 4; ++i) b.push_back(i < int(id.size()) ? uint8_t(id[i]) : uint8_t(' '));
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A chunk: id, size, data, and a pad byte after odd data.
inline Bytes chunk(const std::string& id, const Bytes& data) {
    Bytes b;
    put_id(b, id);
    put_le32(b, uint32_t(data.size()));
    append(b, data);
    // The pad is not counted in the size field: 3 data bytes give size 3 and 12 bytes in all.
    if (data.size() & 1) b.push_back(0);
    return b;
}

// The type is part of the data, so the size field is 4 more than the body's length.
inline Bytes list(const std::string& type, const Bytes& body) {
    Bytes data;
    put_id(data, type);
    append(data, body);
    return chunk("LIST", data);
}

// A stream header: type "vids" or "auds", scale, rate and length where the format puts them.
inline Bytes strh(const std::string& type, uint32_t scale, uint32_t rate, uint32_t length) {
    Bytes d(56, 0);
    // Reads four characters with no length test, so type must hold four.
    for (int i = 0; i < 4; ++i) d[i] = uint8_t(type[i]);
    auto at = [&](size_t o, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[o + i] = uint8_t(v >> (8 * i));
    };
    at(20, scale);
    at(24, rate);
    at(32, length);
    return chunk("strh", d);
}

inline Bytes video_format(uint32_t width, uint32_t height) {
    Bytes d;
    put_le32(d, 40);
    put_le32(d, width);
    put_le32(d, height);
    put_le16(d, 1);
    put_le16(d, 24);
    put_id(d, "FMP4");
    d.resize(40, 0);
    return chunk("strf", d);
}

// build_odml() overwrites the first two fields through their place in the chunk, so they must stay
// first.
inline Bytes audio_format(uint32_t channels, uint32_t bits, uint32_t rate = 44100) {
    Bytes d;
    put_le16(d, 0x55);
    put_le16(d, channels);
    put_le32(d, rate);
    put_le32(d, 16000);
    put_le16(d, 1);
    put_le16(d, bits);
    return chunk("strf", d);
}

// The film lasts frames * scale / rate seconds: 50 frames at the defaults make 2.
inline Bytes video_stream(uint32_t width, uint32_t height, uint32_t frames, uint32_t scale = 1,
                          uint32_t rate = 25) {
    Bytes body = strh("vids", scale, rate, frames);
    append(body, video_format(width, height));
    return list("strl", body);
}

inline Bytes audio_stream(uint32_t channels, uint32_t bits, uint32_t length) {
    Bytes body = strh("auds", 1, 44100, length);
    append(body, audio_format(channels, bits));
    return list("strl", body);
}

struct MoviChunk {
    std::string id;
    Bytes data;
    uint32_t flags = 0;
    bool in_rec = false;  // inside a 'rec ' list (consecutive ones share a list)
};

// What idx1 offsets count from: the file start, the 'movi' type, or (mismatched) two bytes past
// the true header. audio_only leaves out video entries and keeps absolute offsets.
enum class IndexKind { absolute, movi_relative, none, mismatched, audio_only };

struct AviLayout {
    std::vector<Bytes> streams;  // strl lists, in order
    std::vector<MoviChunk> movi;
    IndexKind index = IndexKind::absolute;
    std::vector<Bytes> before_movi;  // top-level chunks between hdrl and movi (junk)
    std::vector<Bytes> after_index;  // top-level chunks at the end
    bool riff_size_lies = false;     // announce a RIFF size that ends inside hdrl
};

struct BuiltAvi {
    Bytes bytes;
    uint32_t movi_position = 0;          // just after the 'movi' list type
    std::vector<uint32_t> data_offsets;  // file position of each movi chunk's data
};

inline BuiltAvi build_avi(const AviLayout& layout) {
    BuiltAvi out;
    Bytes hdrl;
    Bytes avih(56, 0);
    hdrl = chunk("avih", avih);
    for (const Bytes& s : layout.streams) append(hdrl, s);
    Bytes head = list("hdrl", hdrl);
    for (const Bytes& c : layout.before_movi) append(head, c);

    Bytes body;
    std::vector<uint32_t> header_rel;  // chunk header position within the movi body
    // No step here: both branches advance i, the first by a whole run of in_rec chunks.
    for (size_t i = 0; i < layout.movi.size();) {
        if (layout.movi[i].in_rec) {
            Bytes rec;
            size_t rec_start = body.size() + 12;  // LIST, size, 'rec '
            while (i < layout.movi.size() && layout.movi[i].in_rec) {
                header_rel.push_back(uint32_t(rec_start + rec.size()));
                append(rec, chunk(layout.movi[i].id, layout.movi[i].data));
                ++i;
            }
            append(body, list("rec ", rec));
        } else {
            header_rel.push_back(uint32_t(body.size()));
            append(body, chunk(layout.movi[i].id, layout.movi[i].data));
            ++i;
        }
    }
    // The 12 bytes are 'RIFF', its size and 'AVI '. With no streams or junk, head is 76 bytes, so
    // the list starts at 88, movi_position is 100 and a first chunk outside a rec list has its
    // data at 108.
    uint32_t movi_list_start = uint32_t(12 + head.size());
    out.movi_position = movi_list_start + 12;
    for (uint32_t rel : header_rel) out.data_offsets.push_back(out.movi_position + rel + 8);

    Bytes file_body;
    put_id(file_body, "AVI ");
    append(file_body, head);
    append(file_body, list("movi", body));
    if (layout.index != IndexKind::none) {
        Bytes idx;
        for (size_t i = 0; i < layout.movi.size(); ++i) {
            const MoviChunk& c = layout.movi[i];
            bool video = c.id.size() == 4 && c.id[2] == 'd';
            if (layout.index == IndexKind::audio_only && video) continue;
            uint32_t absolute = out.movi_position + header_rel[i];
            // For a first chunk whose header is at 100, the offset is 4, 102 or 100. The 4 is the
            // 'movi' type itself.
            uint32_t offset = layout.index == IndexKind::movi_relative ? 4 + header_rel[i]
                              : layout.index == IndexKind::mismatched  ? absolute + 2
                                                                       : absolute;
            put_id(idx, c.id);
            put_le32(idx, c.flags);
            put_le32(idx, offset);
            put_le32(idx, uint32_t(c.data.size()));
        }
        append(file_body, chunk("idx1", idx));
    }
    for (const Bytes& c : layout.after_index) append(file_body, c);

    put_id(out.bytes, "RIFF");
    // A size of 64 ends the list at byte 72, within the avih data at 32 to 88.
    put_le32(out.bytes, layout.riff_size_lies ? 64 : uint32_t(file_body.size()));
    append(out.bytes, file_body);
    return out;
}

inline Bytes pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    // i * 7 alone repeats every 256 bytes; i >> 8 shifts each block, so with seed 0 byte 0 is 0
    // and byte 256 is 1.
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(seed * 31 + i * 7 + (i >> 8));
    return b;
}

inline bool write_file(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose() comes first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

// An empty result means either an empty file or one that could not be opened.
inline Bytes read_file(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

}  // namespace corvimo::test
