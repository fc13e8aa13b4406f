#pragma once
// Builds AVI files in the extended form of films over 1 GiB: a 'RIFF AVI ' list and 'RIFF AVIX'
// lists after it, a super index ('indx') in each strl list, a standard index chunk ('ix00',
// 'ix01') in every movi list, and idx1 for the first list only. A list can start with a hole (a
// JUNK chunk whose data the file does not hold), so that films of many gigabytes are sparse files
// of a few kilobytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "avi_writer.h"

namespace corvimo::test {

struct OdmlFilm {
    int lists = 3;  // RIFF lists
    int frames_per_list = 10;
    int audio_per_list = 5;  // audio chunks per list; 0 for a film without sound
    int64_t hole = 0;        // bytes of JUNK at the start of every movi list
    bool idx1 = true;        // idx1 for the chunks of the first list
    uint32_t audio_tag = 0x55;
    // Chunks of a real film to lay out instead of made-up ones (each list takes its share; the
    // counts above are then unused): frames with their index flags, audio chunks.
    std::vector<MoviChunk> video, audio;
};

// A film of made-up chunks.
inline OdmlFilm made_up(int lists, int frames_per_list, int audio_per_list, int64_t hole = 0,
                        bool idx1 = true) {
    OdmlFilm f;
    f.lists = lists;
    f.frames_per_list = frames_per_list;
    f.audio_per_list = audio_per_list;
    f.hole = hole;
    f.idx1 = idx1;
    return f;
}

struct Piece {
    int64_t at;
    Bytes bytes;
};

struct OdmlImage {
    std::vector<Piece> pieces;  // the bytes the file holds; the rest are holes
    int64_t size = 0;
    std::vector<int64_t> frame_offsets;  // data position of every frame
    std::vector<Bytes> frames;
    std::vector<bool> keyframes;
    std::vector<int64_t> audio_offsets;
    std::vector<Bytes> audio;
    // Where the super index bodies lie (just after their 'indx' chunk header).
    int64_t video_indx = 0, audio_indx = 0;
    std::vector<int64_t> ix_positions;    // every standard index chunk's header, in file order
    std::vector<int64_t> riff_positions;  // every RIFF list's header
};

inline void put_le64(Bytes& b, uint64_t v) {
    put_le32(b, uint32_t(v));
    put_le32(b, uint32_t(v >> 32));
}

inline void patch_le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

inline void patch_le64(Bytes& b, size_t at, uint64_t v) {
    patch_le32(b, at, uint32_t(v));
    patch_le32(b, at + 4, uint32_t(v >> 32));
}

// A super index of `entries` entries, all zero until the standard index chunks are placed.
inline Bytes super_index(const std::string& chunk_id, int entries) {
    Bytes d;
    put_le16(d, 4);
    d.push_back(0);  // sub type
    d.push_back(0);  // AVI_INDEX_OF_INDEXES
    put_le32(d, uint32_t(entries));
    put_id(d, chunk_id);
    d.resize(24 + size_t(entries) * 16, 0);
    return chunk("indx", d);
}

inline OdmlImage build_odml(const OdmlFilm& f) {
    OdmlImage img;
    const int lists = std::max(f.lists, 1);
    const int frames = f.video.empty() ? lists * f.frames_per_list : int(f.video.size());
    const int sounds = f.audio.empty() ? lists * f.audio_per_list : int(f.audio.size());
    const int frames_per_list = (frames + lists - 1) / lists,
              audio_per_list = (sounds + lists - 1) / lists;
    const bool sound = sounds > 0;
    Bytes avih(56, 0);
    Bytes hdrl = chunk("avih", avih);
    Bytes vstrl = strh("vids", 1, 25, uint32_t(frames));
    append(vstrl, video_format(176, 144));
    const size_t vindx_in_strl = vstrl.size() + 8;
    append(vstrl, super_index("00dc", lists));
    const size_t vstrl_at = hdrl.size() + 12;  // the strl list's data in hdrl
    append(hdrl, list("strl", vstrl));
    size_t astrl_at = 0, aindx_in_strl = 0;
    if (sound) {
        Bytes astrl = strh("auds", 1, 44100, uint32_t(sounds * 1000 / 4));
        Bytes fmt = audio_format(2, 16);
        patch_le32(fmt, 8, f.audio_tag | (2u << 16));
        append(astrl, fmt);
        aindx_in_strl = astrl.size() + 8;
        append(astrl, super_index("01wb", lists));
        astrl_at = hdrl.size() + 12;
        append(hdrl, list("strl", astrl));
    }
    Bytes head;
    put_id(head, "RIFF");
    put_le32(head, 0);
    put_id(head, "AVI ");
    const size_t hdrl_data = head.size() + 12;
    append(head, list("hdrl", hdrl));
    img.video_indx = int64_t(hdrl_data + vstrl_at + vindx_in_strl);
    if (sound) img.audio_indx = int64_t(hdrl_data + astrl_at + aindx_in_strl);

    int64_t at = 0;
    Bytes idx1;
    int frame_number = 0, audio_number = 0;
    for (int l = 0; l < lists; ++l) {
        // The list's header and the first bytes of its movi list, up to the hole.
        Bytes riff = l == 0 ? head : Bytes{};
        img.riff_positions.push_back(at);
        if (l > 0) {
            put_id(riff, "RIFF");
            put_le32(riff, 0);
            put_id(riff, "AVIX");
        }
        const size_t movi_header = riff.size();
        put_id(riff, "LIST");
        put_le32(riff, 0);
        put_id(riff, "movi");
        const int64_t movi_type = at + int64_t(movi_header) + 8;
        put_id(riff, "JUNK");
        put_le32(riff, uint32_t(f.hole));
        img.pieces.push_back({at, riff});
        const size_t riff_index = img.pieces.size() - 1;
        at += int64_t(riff.size()) + f.hole;

        // The chunks after the hole, then the two standard indexes.
        Bytes body;
        const int64_t body_at = at;
        std::vector<std::pair<int64_t, uint32_t>> vix, aix;  // data position, size with flags
        for (int i = 0; i < std::max(frames_per_list, audio_per_list); ++i) {
            if (i < frames_per_list && frame_number < frames) {
                const bool made_up = f.video.empty();
                Bytes data = made_up
                                 ? pattern(size_t(60 + frame_number % 7 * 5), uint8_t(frame_number))
                                 : f.video[size_t(frame_number)].data;
                const bool key = made_up ? frame_number % 5 == 0
                                         : (f.video[size_t(frame_number)].flags & 0x10) != 0;
                const int64_t data_at = body_at + int64_t(body.size()) + 8;
                if (l == 0) {
                    put_id(idx1, "00dc");
                    put_le32(idx1, key ? 0x10 : 0);
                    put_le32(idx1, uint32_t(data_at - 8));
                    put_le32(idx1, uint32_t(data.size()));
                }
                append(body, chunk("00dc", data));
                vix.push_back({data_at, uint32_t(data.size()) | (key ? 0 : 0x80000000u)});
                img.frame_offsets.push_back(data_at);
                img.frames.push_back(data);
                img.keyframes.push_back(key);
                frame_number += 1;
            }
            if (i < audio_per_list && audio_number < sounds) {
                Bytes data = f.audio.empty() ? pattern(1000, uint8_t(100 + audio_number))
                                             : f.audio[size_t(audio_number)].data;
                const int64_t data_at = body_at + int64_t(body.size()) + 8;
                if (l == 0) {
                    put_id(idx1, "01wb");
                    put_le32(idx1, 0);
                    put_le32(idx1, uint32_t(data_at - 8));
                    put_le32(idx1, uint32_t(data.size()));
                }
                append(body, chunk("01wb", data));
                aix.push_back({data_at, uint32_t(data.size())});
                img.audio_offsets.push_back(data_at);
                img.audio.push_back(data);
                audio_number += 1;
            }
        }
        auto standard_index = [&](const char* fcc, const char* id,
                                  const std::vector<std::pair<int64_t, uint32_t>>& entries,
                                  int64_t indx, int n) {
            const int64_t base = movi_type - 4;
            Bytes d;
            put_le16(d, 2);
            d.push_back(0);
            d.push_back(1);  // AVI_INDEX_OF_CHUNKS
            put_le32(d, uint32_t(entries.size()));
            put_id(d, id);
            put_le64(d, uint64_t(base));
            put_le32(d, 0);
            for (const auto& [data_at, size] : entries) {
                put_le32(d, uint32_t(data_at - base));
                put_le32(d, size);
            }
            const int64_t ix_at = body_at + int64_t(body.size());
            img.ix_positions.push_back(ix_at);
            Bytes c = chunk(fcc, d);
            append(body, c);
            // The super index entry: where the chunk is, its size, its duration.
            Bytes& h = img.pieces.front().bytes;
            const size_t e = size_t(indx) + 24 + size_t(n) * 16;
            patch_le64(h, e, uint64_t(ix_at));
            patch_le32(h, e + 8, uint32_t(c.size()));
            patch_le32(h, e + 12, uint32_t(entries.size()));
        };
        standard_index("ix00", "00dc", vix, img.video_indx, l);
        if (sound) standard_index("ix01", "01wb", aix, img.audio_indx, l);
        img.pieces.push_back({at, body});
        at += int64_t(body.size());
        // Sizes of the movi list and the RIFF list.
        Bytes& r = img.pieces[riff_index].bytes;
        const int64_t riff_start = img.riff_positions.back();
        patch_le32(r, movi_header + 4, uint32_t(at - (riff_start + int64_t(movi_header) + 8)));
        if (l == 0 && f.idx1) {
            Bytes c = chunk("idx1", idx1);
            img.pieces.push_back({at, c});
            at += int64_t(c.size());
        }
        patch_le32(img.pieces[riff_index].bytes, 4, uint32_t(at - riff_start - 8));
    }
    img.size = at;
    return img;
}

// Writes pieces of a file at their offsets, holes between them (a sparse file), and makes it size
// bytes long (-1: up to the end of the last piece).
inline bool write_sparse(const std::string& path, const std::vector<Piece>& pieces,
                         int64_t size = -1) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (const Piece& p : pieces) {
        ok = ok && ::pwrite(fd, p.bytes.data(), p.bytes.size(), p.at) == ssize_t(p.bytes.size());
        size = std::max(size, p.at + int64_t(p.bytes.size()));
    }
    ok = ok && ::ftruncate(fd, size) == 0;
    return ::close(fd) == 0 && ok;
}

inline bool write_sparse(const std::string& path, const OdmlImage& img) {
    return write_sparse(path, img.pieces, img.size);
}

}  // namespace corvimo::test
