// corvimo-hostile-files SAMPLE OUT: writes damaged films made from the sample into OUT, and
// OUT/manifest.txt naming each (one "name<TAB>path" a line). Besides the films: an empty file,
// a directory, a FIFO, a path of 300 characters and a path that does not exist; some films are
// sparse files of several GiB. Every file is made
// the same way on every run.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "hostile_bases.h"
#include "odml_writer.h"

using namespace corvimo::test;
namespace fs = std::filesystem;

namespace {

// Makes a set of test films: it cuts a short film with sound from the sample, builds sound base
// films from the cut in several index layouts, and derives damaged variants from them. main hands
// the base images or the cut to one function for each family of damage; these work on copies and
// report to a shared Maker, which writes files and manifest lines. landmarks finds the chunks to
// damage, so that edits follow the layout of the image and not fixed offsets. A film that cannot
// be written ends the run through an exception that main catches. The tests expect the bases to
// hold exactly this many frames.
constexpr int BASE_FRAMES = 30;

// Shared by reference among the functions below, since the open manifest and the count grow with
// each file. The folder must exist and the manifest be open before the first call, which main sees
// to.
struct Maker {
    fs::path out;
    std::ofstream manifest;
    // Counts manifest lines, so it includes the path that is listed but never created.
    int count = 0;

    // Enters a path without touching it, so it also serves for what film does not write: sparse
    // files, the FIFO, the directory and the missing path.
    void list(const std::string& name, const fs::path& path) {
        manifest << name << '\t' << path.string() << '\n';
        ++count;
    }
    // The manifest line follows only after the write succeeded. The name is also the file name, so
    // names must be unique: a second film of the same name would overwrite the first and leave two
    // lines for one file.
    void film(const std::string& name, const Bytes& bytes) {
        const fs::path path = out / (name + ".avi");
        if (!write_file(path.string(), bytes))
            throw std::runtime_error("cannot write " + path.string());
        list(name, path);
    }
};

BaseLayout layout(IndexKind index, bool with_audio = true, bool in_rec = false) {
    BaseLayout l;
    l.index = index;
    l.with_audio = with_audio;
    l.in_rec = in_rec;
    return l;
}

// The streams in front push the film's own streams to higher numbers, while the chunk ids are
// given separately. So the ids can agree with the stream numbers or contradict them; structure
// makes both.
BaseLayout numbered(IndexKind index, const std::vector<Bytes>& streams_before,
                    const std::string& video_id, const std::string& audio_id) {
    BaseLayout l = layout(index);
    l.streams_before = streams_before;
    l.video_id = video_id;
    l.audio_id = audio_id;
    return l;
}

// Writes the low byte first, as RIFF stores its numbers. There is no bounds check: the caller must
// see that at + 4 does not pass the end of the image.
void set_le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Each byte is widened to 32 bits unsigned before the shift; as a plain int, a top byte of 0x80 or
// more would be shifted into the sign bit. Bounds are the caller's matter, as in set_le32.
uint32_t get_le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The chunks of a base worth damaging: the headers, the first, a middle and the last frame and
// audio chunk, and idx1, by a name for the file names.
std::map<std::string, ChunkAt> landmarks(const Bytes& image) {
    // Stream chunks are numbered in file order (strl0, strh0, strf0, then strl1 and so on). Any
    // other id that is not a frame or audio chunk is its own key, so if it occurs twice the later
    // one replaces the earlier.
    std::map<std::string, ChunkAt> marks;
    std::vector<ChunkAt> frames, sounds;
    int strl = 0, strh = 0, strf = 0;
    for (const ChunkAt& c : walk_chunks(image)) {
        if (c.id == "strl")
            marks["strl" + std::to_string(strl++)] = c;
        else if (c.id == "strh")
            marks["strh" + std::to_string(strh++)] = c;
        else if (c.id == "strf")
            marks["strf" + std::to_string(strf++)] = c;
        else if (c.id.size() == 4 && c.id[2] == 'd')
            frames.push_back(c);
        else if (c.id.size() == 4 && c.id[2] == 'w')
            sounds.push_back(c);
        else
            marks[c.id == "RIFF" ? "riff" : c.id] = c;
    }
    // An empty group gets no marks, so a later at() on such a name throws instead of giving a
    // false position.
    for (auto* group : {&frames, &sounds}) {
        if (group->empty()) continue;
        const std::string kind = group == &frames ? "frame" : "audio";
        marks[kind + "_first"] = group->front();
        // With a single chunk the index is held at 0, so "second" then names the same chunk as
        // "first". With 30 frames second is index 1 and middle is index 15.
        marks[kind + "_second"] = (*group)[std::min<size_t>(1, group->size() - 1)];
        marks[kind + "_middle"] = (*group)[group->size() / 2];
        marks[kind + "_last"] = group->back();
    }
    return marks;
}

// Cuts inside every landmark of the image, or (with_headers false) only inside movi and idx1.
void truncations(Maker& m, const std::string& base, const Bytes& image, bool with_headers) {
    // A set, because landmarks touch: the end of one chunk is often the start of the next, and
    // each length should give one file. The first entry drops just the last byte of the image.
    std::set<size_t> cuts{image.size() - 1};
    // Lengths around the 12-byte RIFF header: nothing, part of the id, before the size, before the
    // form type, inside it and just after it.
    if (with_headers) cuts.insert({0, 1, 4, 8, 11, 12});
    const size_t movi = landmarks(image).at("movi").offset;
    for (const auto& [name, c] : landmarks(image)) {
        if (!with_headers && c.offset < movi) continue;
        // Before the chunk, after its id, after its size, and four bytes into its data, which for
        // a list is just behind the list type.
        for (size_t d : {0, 4, 8, 12}) cuts.insert(c.offset + d);
        // Halfway through the data, and one byte short of its end.
        cuts.insert(c.offset + 8 + c.size / 2);
        cuts.insert(c.offset + 8 + c.size - 1);
        // Records are 16 bytes: id, flags, offset, size. The cuts fall in the first three records,
        // the middle one and the last: before the record, within its flags (byte 7) and before its
        // size (byte 12). For 960 bytes of index the last two are records 30 and 59.
        if (name == "idx1")
            for (size_t k :
                 {size_t(0), size_t(1), size_t(2), size_t(c.size / 32), size_t(c.size / 16 - 1)})
                for (size_t d : {0, 7, 12}) cuts.insert(c.offset + 8 + 16 * k + d);
    }
    // The number in the name is the count of bytes kept, so _cut_at_0 is an empty file. Positions
    // at or past the end are dropped, as they would give the whole film.
    for (size_t at : cuts)
        if (at < image.size())
            m.film(base + "_cut_at_" + std::to_string(at),
                   Bytes(image.begin(), image.begin() + long(at)));
}

// Flips and runs land in [from, to) of the image.
void flips_and_runs(Maker& m, const std::string& tag, const Bytes& image, size_t from, size_t to,
                    int flips, int runs, uint32_t seed) {
    // The standard fixes the sequence of mt19937 for a seed, and the plain modulo keeps the
    // choices the same with any library, which a standard distribution would not promise. Adding
    // or reordering draws changes the files made after that point.
    std::mt19937 random(seed);
    // Needs from < to; an empty range would divide by zero.
    auto at = [&] { return from + random() % (to - from); };
    for (int i = 0; i < flips; ++i) {
        Bytes b = image;
        // One to four single-bit flips for each file, each in a byte drawn anew.
        const int bits = 1 + int(random() % 4);
        for (int k = 0; k < bits; ++k) b[at()] ^= uint8_t(1u << (random() % 8));
        m.film(tag + "_flip_" + std::to_string(i), b);
    }
    for (int i = 0; i < runs; ++i) {
        Bytes b = image;
        // Only the start is held to the range. A run is 4 to 63 bytes long and may reach up to 62
        // bytes past its end; the loop below stops at the end of the image.
        const size_t start = at(), length = 4 + random() % 60;
        // Takes turns by file number: zeros, 0xFF bytes, then noise, so 12 runs give four of each.
        const int kind = i % 3;
        for (size_t k = start; k < std::min(start + length, b.size()); ++k)
            b[k] = kind == 0 ? 0x00 : kind == 1 ? 0xFF : uint8_t(random());
        m.film(tag + "_run_" + std::to_string(i), b);
    }
}

// Overwrites the stated size of each landmark, one at a time, and leaves the data and the
// neighbours as they are. The values cover both ends of the signed range as well as the unsigned
// maximum, since a reader may take the field either way.
void size_fields(Maker& m, const Bytes& image) {
    const uint32_t file_size = uint32_t(image.size());
    // past_end is one more than the whole file holds, so it is too large wherever the chunk
    // starts.
    const std::pair<const char*, uint32_t> values[] = {{"zero", 0},
                                                       {"minus1", 0xFFFFFFFF},
                                                       {"int_max", 0x7FFFFFFF},
                                                       {"int_min", 0x80000000},
                                                       {"past_end", file_size + 1}};
    for (const auto& [name, c] : landmarks(image))
        for (const auto& [value_name, value] : values) {
            Bytes b = image;
            set_le32(b, c.offset + 4, value);
            m.film("size_" + name + "_" + value_name, b);
        }
}

// Fields inside the stream headers and formats (strh0/strf0 video, strh1/strf1 audio).
void header_fields(Maker& m, const Bytes& image) {
    auto marks = landmarks(image);
    // field is a byte offset into the chunk's data, behind its 8-byte header, and value is written
    // low byte first in width bytes.
    struct Edit {
        const char* name;
        const char* chunk;
        size_t field;
        uint32_t value;
        int width;
    };
    // Width must match the field: the channel count and the bits of the audio format are 2 bytes
    // wide, and writing 4 would spill into what follows. The two type edits spell their name
    // backwards as a number: 0x73647561 is stored as 61 75 64 73, "auds".
    const Edit edits[] = {
        {"frame_count_zero", "strh0", 32, 0, 4},
        {"frame_count_huge", "strh0", 32, 0xFFFFFFFF, 4},
        {"scale_zero", "strh0", 20, 0, 4},
        {"scale_minus1", "strh0", 20, 0xFFFFFFFF, 4},
        {"rate_zero", "strh0", 24, 0, 4},
        {"rate_huge", "strh0", 24, 0xFFFFFFFF, 4},
        {"width_zero", "strf0", 4, 0, 4},
        {"height_zero", "strf0", 8, 0, 4},
        {"width_one", "strf0", 4, 1, 4},
        {"width_8192", "strf0", 4, 8192, 4},
        {"height_8192", "strf0", 8, 8192, 4},
        {"width_minus320", "strf0", 4, uint32_t(-320), 4},
        {"height_int_min", "strf0", 8, 0x80000000, 4},
        {"width_100000", "strf0", 4, 100000, 4},
        {"audio_length_huge", "strh1", 32, 0xFFFFFFFF, 4},
        {"audio_channels_zero", "strf1", 2, 0, 2},
        {"audio_channels_max", "strf1", 2, 0xFFFF, 2},
        {"audio_bits_max", "strf1", 14, 0xFFFF, 2},
        {"audio_bits_zero", "strf1", 14, 0, 2},
        {"video_type_auds", "strh0", 0, 0x73647561, 4},
        {"audio_type_vids", "strh1", 0, 0x73646976, 4},
    };
    // The image must hold both a video and an audio stream; at() throws if strh1 or strf1 is not
    // there.
    for (const Edit& e : edits) {
        Bytes b = image;
        const size_t at = marks.at(e.chunk).offset + 8 + e.field;
        for (int i = 0; i < e.width; ++i) b[at + i] = uint8_t(e.value >> (8 * i));
        m.film("field_" + std::string(e.name), b);
    }
}

// idx1 records that point past the end of the file, at each other, at headers, or lie about sizes.
void index_records(Maker& m, const Bytes& image) {
    const ChunkAt idx1 = landmarks(image).at("idx1");
    // The data of idx1 starts behind its 8-byte header, and a record takes 16 bytes, so 960 bytes
    // make 60 records.
    const size_t first = idx1.offset + 8, records = idx1.size / 16;
    const uint32_t file_size = uint32_t(image.size());
    using Change = std::function<void(Bytes&, size_t record, size_t at)>;  // at: the record's bytes
    // Makes a change that stores one value in a field of a record: 4 is the flags, 8 the offset,
    // 12 the size. field and v are captured by copy because the change outlives this call.
    auto field_to = [](size_t field, uint32_t v) {
        return Change([field, v](Bytes& b, size_t, size_t at) { set_le32(b, at + field, v); });
    };
    auto offset_to = [&](uint32_t v) { return field_to(8, v); };
    auto size_to = [&](uint32_t v) { return field_to(12, v); };
    // The offsets tried here lie just past the file, near the top of the signed range, below zero
    // when read as signed, and on places that hold something other than the frame.
    const struct {
        const char* name;
        int which;
        Change change;
    } cases[] = {
        // which: -1 every record, -2 every video record but the first, otherwise one record.
        {"all_past_end", -1, offset_to(file_size + 1000)},
        {"first_past_end", 0, offset_to(file_size + 1000)},
        {"later_past_end", -2, offset_to(0x7FFFFFF0)},
        {"later_negative", -2, offset_to(0x80000010)},
        {"later_at_first", -2, offset_to(get_le32(image, first + 8))},
        {"later_at_idx1", -2, offset_to(uint32_t(idx1.offset))},
        {"later_at_riff", -2, offset_to(0)},
        {"later_size_huge", -2, size_to(0x7FFFFFFF)},
        {"later_size_minus1", -2, size_to(0xFFFFFFFF)},
        {"later_size_100000", -2, size_to(100000)},
        {"later_size_zero", -2, size_to(0)},
        {"all_at_each_other", -1, Change([&](Bytes& b, size_t r, size_t at) {
             // Gives each record the offset of the next, and the last that of record 0. It reads
             // from the untouched image: in b record 0 is already changed by the time the last
             // record asks for it.
             set_le32(b, at + 8, get_le32(image, first + 16 * ((r + 1) % records) + 8));
         })},
        {"ids_to_stream_7", -1, Change([](Bytes& b, size_t, size_t at) { b[at + 1] = '7'; })},
        {"keyframe_flags_cleared", -1,
         Change([](Bytes& b, size_t, size_t at) { set_le32(b, at + 4, 0); })},
    };
    for (const auto& c : cases) {
        Bytes b = image;
        for (size_t r = 0; r < records; ++r) {
            const size_t at = first + 16 * r;
            const bool video = b[at + 2] == 'd';
            // The first frame is recognised by having the same offset as record 0, so this takes
            // the index to start with a video record. Sparing it leaves the film a true first
            // frame while the later ones are damaged.
            const bool first_video = video && get_le32(b, at + 8) == get_le32(image, first + 8);
            const bool chosen = c.which == -1 || (c.which == -2 && video && !first_video) ||
                                (c.which >= 0 && size_t(c.which) == r);
            // The choice is made from the record as it stood before its own change.
            if (chosen) c.change(b, r, at);
        }
        m.film("idx1_" + std::string(c.name), b);
    }
}

// Frames of more than 48,000 bytes, real and noise, with index and without.
void large_frames(Maker& m, const SampleCut& cut) {
    // One generator runs on through the three sizes, so their order is part of what makes the
    // noise repeatable.
    std::mt19937 random(48000);
    for (size_t big : {48001u, 60000u, 200000u}) {
        SampleCut c = cut;
        // resize keeps the bytes already there and only adds zeros behind them, so the picture
        // still comes first in the larger chunk.
        c.video[0].data.resize(big, 0);  // the first intra picture, then stuffing zeros
        Bytes& noise = c.video[c.video.size() / 2].data;
        // Unlike the first frame, this one loses its own contents entirely: each byte is replaced
        // by noise.
        noise.resize(big);
        for (uint8_t& byte : noise) byte = uint8_t(random());
        for (IndexKind index : {IndexKind::absolute, IndexKind::none})
            m.film("large_frames_" + std::to_string(big) +
                       (index == IndexKind::none ? "_scanned" : ""),
                   build_base(c, layout(index)).bytes);
    }
}

// Films without frames, streams numbered past 99, and lists nested deep.
void structure(Maker& m, const SampleCut& cut) {
    // Has a video stream in its headers but just one audio chunk in movi.
    AviLayout no_frames;
    no_frames.streams = {video_stream(cut.width, cut.height, 30), audio_stream(2, 16, 100)};
    no_frames.movi = {{"01wb", cut.audio[0].data}};
    m.film("no_video_chunks", build_avi(no_frames).bytes);
    m.film("idx1_audio_records_only", build_base(cut, layout(IndexKind::audio_only)).bytes);
    AviLayout empty_movi;
    empty_movi.streams = {video_stream(cut.width, cut.height, 30)};
    empty_movi.index = IndexKind::none;
    m.film("movi_empty", build_avi(empty_movi).bytes);

    // A hundred text streams take numbers 0 to 99, so video is stream 100 and audio 101. Chunk ids
    // have two digits; ':' is the character after '9' and so counts as ten: ":0" is 10 * 10 + 0 =
    // 100 and ":1" is 101.
    std::vector<Bytes> many(100, list("strl", strh("txts", 1, 1, 1)));
    m.film("stream_100_video",
           build_base(cut, numbered(IndexKind::absolute, many, ":0dc", ":1wb")).bytes);
    // The same streams, but the chunks carry the numbers 00 and 01, which here belong to text
    // streams.
    m.film("stream_100_video_named_00",
           build_base(cut, numbered(IndexKind::absolute, many, "00dc", "01wb")).bytes);
    std::vector<Bytes> lots(1000, list("strl", strh("txts", 1, 1, 1)));
    m.film("stream_1000_scanned",
           build_base(cut, numbered(IndexKind::none, lots, "00dc", "01wb")).bytes);

    // Streams inside 20,000 nested lists in hdrl; a frame inside 5,000 nested 'rec ' lists.
    Bytes streams = video_stream(cut.width, cut.height, uint32_t(cut.video.size()));
    // Each turn wraps the result so far in one more list, so the stream headers end up innermost
    // and a reader has to go down 20,000 levels to reach them.
    for (int i = 0; i < 20000; ++i) streams = list("strl", streams);
    AviLayout deep;
    deep.streams = {streams};
    deep.movi = cut.video;
    m.film("nested_hdrl_20000", build_avi(deep).bytes);
    // Put together by hand, with an avih of zeros, one stream and no idx1, so the single frame can
    // be found only by going down through the lists.
    Bytes hdrl = chunk("avih", Bytes(56, 0));
    append(hdrl, video_stream(cut.width, cut.height, 1));
    Bytes movi = chunk("00dc", cut.video[0].data);
    for (int i = 0; i < 5000; ++i) movi = list("rec ", movi);
    Bytes body;
    put_id(body, "AVI ");
    append(body, list("hdrl", hdrl));
    append(body, list("movi", movi));
    Bytes riff;
    put_id(riff, "RIFF");
    // The RIFF size leaves out the id and the size field but counts the form type, which is why
    // "AVI " is already part of body.
    put_le32(riff, uint32_t(body.size()));
    append(riff, body);
    m.film("nested_rec_5000", riff);
}

// Bits of the first frame's VO/VOL/VOP headers, one at a time: the decoder's exit codes live here.
void stream_header_bits(Maker& m, const Bytes& image) {
    const ChunkAt frame = landmarks(image).at("frame_first");
    // At most the first 40 bytes; a shorter frame is covered to its end, so that the flips stay
    // within the chunk.
    const size_t bits = std::min<size_t>(frame.size, 40) * 8;
    // Steps of 5 share no factor with 8, so the flips move through all bit positions of a byte.
    // 320 bits give 64 files.
    for (size_t bit = 0; bit < bits; bit += 5) {
        Bytes b = image;
        // Bits count from the top of each byte, in the order a bit stream is read: bit 0 is mask
        // 0x80 of byte 0, bit 10 is mask 0x20 of byte 1.
        b[frame.offset + 8 + bit / 8] ^= uint8_t(0x80 >> (bit % 8));
        m.film("vol_bit_" + std::to_string(bit), b);
    }
}

void write_sparse_or_throw(const fs::path& path, const std::vector<Piece>& pieces) {
    if (!write_sparse(path.string(), pieces))
        throw std::runtime_error("cannot write " + path.string());
}

// Only the 8 header bytes; the stated data is left to the caller, which places the next piece that
// far on and lets the gap be a hole.
Bytes junk_header(uint32_t size) {
    Bytes b;
    put_id(b, "JUNK");
    put_le32(b, size);
    return b;
}

// Files whose chunks reach past 2 GiB and 4 GiB, as sparse files: idx1 behind a JUNK chunk of
// 2.1 GiB; the movi list (indexed from itself) behind two of 3.75 GiB; zeros after idx1, as a
// hole of 3 GiB and as 8 MiB written out.
void large_and_sparse(Maker& m, const Bytes& base, const Bytes& relative) {
    // The JUNK chunk goes in behind the frames, so nothing that idx1 points at has moved and its
    // absolute offsets still hold.
    const size_t idx1 = landmarks(base).at("idx1").offset;
    const uint32_t junk = 0x86000000u;
    Bytes head(base.begin(), base.begin() + long(idx1));
    append(head, junk_header(junk));
    m.list("sparse_idx1_past_2g", m.out / "sparse_idx1_past_2g.avi");
    write_sparse_or_throw(
        m.out / "sparse_idx1_past_2g.avi",
        {{0, head}, {int64_t(head.size()) + junk, Bytes(base.begin() + long(idx1), base.end())}});

    // The index must be the one that counts from movi: list and index move together, so its
    // offsets stay true, while absolute 32-bit offsets could not reach past 4 GiB.
    const size_t movi = landmarks(relative).at("movi").offset;
    // Chunk sizes have 32 bits, so one JUNK chunk of 3.75 GiB cannot carry movi past 4 GiB; two
    // take it past 7.5 GiB. The size is even, so no padding byte is due between the chunks.
    const uint32_t big = 0xF0000000u;
    Bytes front(relative.begin(), relative.begin() + long(movi));
    append(front, junk_header(big));
    // Computed in 64 bits, as the position of the piece after it no longer fits in 32.
    const int64_t second = int64_t(front.size()) + big;
    m.list("sparse_movi_past_4g", m.out / "sparse_movi_past_4g.avi");
    write_sparse_or_throw(
        m.out / "sparse_movi_past_4g.avi",
        {{0, front},
         {second, junk_header(big)},
         {second + 8 + big, Bytes(relative.begin() + long(movi), relative.end())}});

    m.list("zero_tail_sparse_3g", m.out / "zero_tail_sparse_3g.avi");
    write_sparse_or_throw(m.out / "zero_tail_sparse_3g.avi",
                          {{0, base}, {int64_t(base.size()) + (int64_t{3} << 30), Bytes(16, 0)}});
    Bytes zeros = base;
    zeros.resize(base.size() + (8 << 20), 0);
    m.film("zero_tail_8m", zeros);
}

// Frames the decoder cannot take: three bytes 00 00 01 (zero-padded, a video object start code
// without a VOL) in the middle and at the start; the stream header's size lying at 8191 x 8191.
void decoder_traps(Maker& m, const SampleCut& cut) {
    for (const char* where : {"middle", "first"}) {
        SampleCut c = cut;
        // Each file has one damaged frame; the rest of the copy stays as cut.
        c.video[std::string(where) == "first" ? 0 : c.video.size() / 2].data = {0, 0, 1};
        m.film(std::string("frame_three_bytes_") + where,
               build_base(c, layout(IndexKind::absolute)).bytes);
    }
    SampleCut huge = cut;
    // Only the stated picture size changes; the frames still hold pictures of the sample's size.
    huge.width = huge.height = 8191;
    m.film("strf_size_8191", build_base(huge, layout(IndexKind::absolute)).bytes);
}

// Films in the extended form of films over 1 GiB, and lies in it: super indexes whose counts or
// entries lie or point at each other, standard index chunks that lie about their entries, their
// base or their size, or point at themselves, a second RIFF list of a hostile size.
void extended_index(Maker& m, const SampleCut& cut) {
    OdmlFilm film;
    film.video = cut.video;
    film.audio = cut.audio;
    const OdmlImage img = build_odml(film);
    // Lays the pieces out in memory with zeros between them, so that the lies below can edit a
    // plain image. The sparse film further down is written straight from its pieces and never laid
    // out like this.
    Bytes flat(size_t(img.size), 0);
    for (const Piece& p : img.pieces)
        std::copy(p.bytes.begin(), p.bytes.end(), flat.begin() + long(p.at));
    m.film("base_odml", flat);
    OdmlFilm sparse = film;
    sparse.lists = 4;
    sparse.hole = int64_t{1400} << 20;
    m.list("base_odml_sparse_past_4g", m.out / "base_odml_sparse_past_4g.avi");
    write_sparse_or_throw(m.out / "base_odml_sparse_past_4g.avi", build_odml(sparse).pieces);

    const size_t vindx = size_t(img.video_indx), aindx = size_t(img.audio_indx);
    std::vector<size_t> vix, aix;  // the standard index chunks of each stream
    // The positions alternate between the streams, video at even places and audio at odd ones.
    for (size_t i = 0; i < img.ix_positions.size(); ++i)
        (i % 2 ? aix : vix).push_back(size_t(img.ix_positions[i]));
    // Each lie starts from a fresh copy of the sound image, so they do not add up.
    auto variant = [&](const std::string& name, const std::function<void(Bytes&)>& lie) {
        Bytes b = flat;
        lie(b);
        m.film(name, b);
    };
    auto each_entry = [&](Bytes& b, size_t indx, const std::function<void(size_t, size_t)>& f) {
        // Super index entries start 24 bytes into the indx data and take 16 bytes each, beginning
        // with a 64-bit file position. The count is taken from the video stream for both, so audio
        // must have as many standard index chunks as video.
        for (size_t e = 0; e < vix.size(); ++e) f(indx + 24 + 16 * e, e);
        (void)b;
    };
    variant("odml_indx_count_huge", [&](Bytes& b) {
        set_le32(b, vindx + 4, 0xFFFFFFFF);
        set_le32(b, aindx + 4, 0xFFFFFFFF);
    });
    variant("odml_indx_past_end", [&](Bytes& b) {
        // Offset 4 is the upper half of the 64-bit position: 0x100 there adds 2^40, one TiB.
        each_entry(b, vindx, [&](size_t at, size_t) { set_le32(b, at + 4, 0x100); });
    });
    variant("odml_indx_at_each_other", [&](Bytes& b) {
        // Only the lower half of each position is replaced, which is enough for a film this small.
        each_entry(b, vindx, [&](size_t at, size_t e) { set_le32(b, at, uint32_t(aix[e])); });
        each_entry(b, aindx, [&](size_t at, size_t e) { set_le32(b, at, uint32_t(vix[e])); });
    });
    variant("odml_indx_at_itself", [&](Bytes& b) {
        // vindx is where the data of the chunk starts, so its header lies 8 bytes before.
        each_entry(b, vindx, [&](size_t at, size_t) { set_le32(b, at, uint32_t(vindx - 8)); });
    });
    variant("odml_indx_all_at_one", [&](Bytes& b) {
        each_entry(b, vindx, [&](size_t at, size_t) { set_le32(b, at, uint32_t(vix[0])); });
    });
    // These fields count from the chunk header, unlike those of indx: 4 is the size, 8 the longs
    // per entry, 12 the entry count, 24 the upper half of the 64-bit base. The lambda copies field
    // and value by name because C++17 does not let it capture structured bindings directly.
    for (const auto& [name, field, value] :
         {std::tuple<const char*, size_t, uint32_t>{"count_huge", 12, 0xFFFFFFFF},
          {"base_past_end", 24, 0x100},
          {"base_huge", 24, 0xFFFFFFFF},
          {"size_huge", 4, 0xFFFFFFFF},
          {"size_zero", 4, 0},
          {"longs_zero", 8, 0x01000000}})
        variant(std::string("odml_ix_") + name, [&, field = field, value = value](Bytes& b) {
            for (size_t ix : vix) set_le32(b, ix + field, value);
        });
    variant("odml_ix_entries_at_themselves", [&](Bytes& b) {
        for (size_t ix : vix) {
            const uint32_t entries = get_le32(b, ix + 12);
            const uint64_t base = get_le32(b, ix + 20) | uint64_t(get_le32(b, ix + 24)) << 32;
            // Entries hold positions relative to the base, so ix - base leads back to the header
            // of this very chunk: with a base of 1000 and the chunk at 1500 each entry becomes
            // 500.
            for (uint32_t e = 0; e < entries; ++e)
                set_le32(b, ix + 32 + 8 * e, uint32_t(ix - base));
        }
    });
    for (const auto& [name, value] : {std::pair<const char*, uint32_t>{"zero", 0},
                                      {"minus1", 0xFFFFFFFF},
                                      {"four", 4},
                                      {"past_end", uint32_t(flat.size())}})
        variant(std::string("odml_riff2_size_") + name, [&, value = value](Bytes& b) {
            set_le32(b, size_t(img.riff_positions[1]) + 4, value);
        });
    // Offset 8 of a RIFF list is its form type; the id and size stay as they were.
    variant("odml_riff2_not_avix",
            [&](Bytes& b) { std::copy_n("JUNK", 4, b.begin() + long(img.riff_positions[1]) + 8); });
    // Ends halfway between the second and the third RIFF list, so the film must have at least
    // three.
    m.film("odml_cut_in_second_riff",
           Bytes(flat.begin(),
                 flat.begin() + long(img.riff_positions[1] +
                                     (img.riff_positions[2] - img.riff_positions[1]) / 2)));
    // 40 bytes are the 8-byte header, 24 bytes of fixed fields and one 8-byte entry, so the cut
    // falls right behind the first entry.
    m.film("odml_cut_in_last_ix", Bytes(flat.begin(), flat.begin() + long(vix.back() + 40)));
}

// Index cases: an empty idx1 (the movi list holds every frame) and lying sizes in a scanned movi.
void index_fallbacks(Maker& m, const Bytes& scanned) {
    // The added idx1 is a bare header of size 0, behind a film that had no index of its own.
    Bytes empty = scanned;
    append(empty, chunk("idx1", {}));
    m.film("idx1_empty", empty);
    const auto marks = landmarks(scanned);
    // There is no index here, so these sizes are what leads a reader from chunk to chunk: plus100
    // reaches beyond the frame, and minus10 ends inside it. The subtraction needs a frame of at
    // least 10 bytes.
    for (const char* frame : {"frame_second", "frame_middle"})
        for (const auto& [name, value] : {std::pair<const char*, uint32_t>{"zero", 0},
                                          {"minus1", 0xFFFFFFFF},
                                          {"plus100", marks.at(frame).size + 100},
                                          {"minus10", marks.at(frame).size - 10}}) {
            Bytes b = scanned;
            set_le32(b, marks.at(frame).offset + 4, value);
            m.film(std::string("scanned_size_") + frame + "_" + name, b);
        }
}

// What is no film at all: nothing, a directory, a path too long to be kind, other files.
void not_films(Maker& m, const Bytes& image) {
    m.film("empty", {});
    m.film("riff_header_only", Bytes(image.begin(), image.begin() + 12));
    Bytes wave(image.begin(), image.begin() + 64);
    // Byte 8 is the form type, so this is a RIFF file of another kind with the start of a film
    // behind it.
    std::copy_n("WAVE", 4, wave.begin() + 8);
    m.film("riff_wave", wave);
    m.film("text", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'v', 'i', '\n'});
    const fs::path fifo = m.out / "fifo.avi";
    // mkfifo fails if the path exists, so a FIFO left by an earlier run has to go first.
    fs::remove(fifo);
    if (mkfifo(fifo.c_str(), 0644) != 0) throw std::runtime_error("cannot make " + fifo.string());
    m.list("fifo", fifo);
    const fs::path dir = m.out / "directory.avi";
    fs::create_directories(dir);
    m.list("directory", dir);
    // Only listed; nothing may create this file.
    m.list("missing", m.out / "missing.avi");
    // A sound film at a path of exactly 300 characters, in directories of at most 100.
    fs::path path = fs::absolute(m.out);
    while (path.string().size() + 1 + 100 + 1 + 8 < 300) path /= std::string(100, 'd');
    // Takes off the slash and ".avi". If OUT is 40 characters long, two directories bring the path
    // to 242, so left is 53 and 242 + 1 + 53 + 4 = 300. The loop above stops early enough to leave
    // at least 5 characters for the name.
    const size_t left = 300 - path.string().size() - 1 - 4;
    path /= std::string(left, 'f') + ".avi";
    fs::create_directories(path.parent_path());
    write_file(path.string(), image);
    m.list("path_300", path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvimo-hostile-files SAMPLE OUT\n");
        return 2;
    }
    SampleCut cut;
    // Audio is required here because later steps use the first audio chunk and the headers of the
    // audio stream without asking again.
    if (!cut_sample(argv[1], BASE_FRAMES, cut) || cut.audio.empty()) {
        std::fprintf(stderr, "corvimo-hostile-files: %s is no film with audio to start from\n",
                     argv[1]);
        return 1;
    }
    Maker m;
    m.out = argv[2];
    fs::create_directories(m.out);
    m.manifest.open(m.out / "manifest.txt");
    try {
        // The sound films first: they must play.
        const Bytes base = build_base(cut, layout(IndexKind::absolute)).bytes;
        m.film("base_absolute", base);
        const Bytes relative = build_base(cut, layout(IndexKind::movi_relative)).bytes;
        m.film("base_movi_relative", relative);
        const Bytes scanned = build_base(cut, layout(IndexKind::none)).bytes;
        m.film("base_scanned", scanned);
        m.film("base_rec_lists", build_base(cut, layout(IndexKind::absolute, true, true)).bytes);
        m.film("base_video_only", build_base(cut, layout(IndexKind::absolute, false)).bytes);

        truncations(m, "absolute", base, true);
        truncations(m, "scanned", scanned, false);
        const auto marks = landmarks(base);
        // These split the base into three parts for the random damage: up to and including the
        // 12-byte movi list header, the chunks inside movi, and idx1 to the end. Each part has its
        // own seed, so changing the counts for one leaves the files of the others as they were.
        const size_t movi = marks.at("movi").offset, idx1 = marks.at("idx1").offset;
        flips_and_runs(m, "headers", base, 0, movi + 12, 40, 12, 1);
        flips_and_runs(m, "frames", base, movi + 12, idx1, 30, 12, 2);
        flips_and_runs(m, "idx1", base, idx1, base.size(), 12, 6, 3);
        flips_and_runs(m, "relative_idx1", relative, landmarks(relative).at("idx1").offset,
                       relative.size(), 6, 3, 4);
        size_fields(m, base);
        header_fields(m, base);
        index_records(m, base);
        large_frames(m, cut);
        structure(m, cut);
        stream_header_bits(m, base);
        not_films(m, base);
        large_and_sparse(m, base, relative);
        decoder_traps(m, cut);
        index_fallbacks(m, scanned);
        extended_index(m, cut);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvimo-hostile-files: %s\n", e.what());
        return 1;
    }
    // Closing flushes the last lines, so a manifest that could not be written in full shows in the
    // stream state and turns the exit status below into 1.
    m.manifest.close();
    std::printf("%d hostile files in %s\n", m.count, argv[2]);
    return m.manifest ? 0 : 1;
}
