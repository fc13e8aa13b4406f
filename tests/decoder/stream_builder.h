#pragma once
// Writes bitstreams for decoder tests: single fields, and VO/VOL and VOP headers whose fields a
// test sets.
#include <cstdint>
#include <string>
#include <vector>

namespace corvimo::test {

class BitWriter {
public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
    }
    // A code given as a string of 0s and 1s.
    void code(const std::string& s) {
        for (char c : s) bits_.push_back(c == '1');
    }
    size_t size() const { return bits_.size(); }
    // The standard's stuffing: a 0 and then ones up to the byte boundary.
    void stuffing() {
        put(0, 1);
        while (bits_.size() % 8) put(1, 1);
    }
    void zeros_to_byte() {
        while (bits_.size() % 8) put(0, 1);
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
        return out;
    }

private:
    std::vector<bool> bits_;
};

struct VolFields {
    uint32_t vol_start = 0x12;  // first 28 bits of the VOL start code
    int verid = 0;              // 0: no object layer identifier (the visual object's version)
    int vo_verid = 1;           // the version the syntax follows without an identifier
    int resolution = 25;
    int fixed_vop_rate = 0;
    int width = 176;
    int height = 144;
    int interlaced = 0;
    int quant_type = 0;
    int complexity_estimation_disable = 1;
    int resync_marker_disable = 1;
    int data_partitioned = 0;
    int reversible_vlc = 0;
    int scalability = 0;
    int shape = 0;  // video_object_layer_shape (0 rectangular)
    // The standard's fields beyond the subset's.
    int par = 0;                // aspect_ratio_info 15 with par_width 11, par_height 13
    int vbv = 0;                // vol_control_parameters 1 with vbv_parameters 1
    int sprite_enable = 0;      // 2 (GMC) with verid above 1
    int intra_matrix = 0;       // values of a loaded intra matrix (a 0 ends a shorter list;
                                // -1: a loaded list that ends at once)
    int estimation_method = 0;  // with complexity_estimation_disable 0: 1 enables every group
    int newpred = 0;
    int reduced_resolution = 0;
};

inline int width_of(int resolution) {
    int w = 0;
    while ((1 << w) < resolution) ++w;
    return w < 1 ? 1 : w;
}

// A VO and VOL header, ending right after the scalability bit.
inline void put_vol(BitWriter& w, const VolFields& f) {
    const int version = f.verid ? f.verid : f.vo_verid;
    w.put(0x100, 32);  // video_object_start_code, id 0
    w.put(f.vol_start, 28);
    w.put(0, 4);  // video_object_layer_id
    w.put(0, 1);  // random_accessible_vol
    w.put(1, 8);  // video_object_type_indication
    w.put(f.verid ? 1 : 0, 1);
    if (f.verid) {
        w.put(uint32_t(f.verid), 4);
        w.put(1, 3);
    }
    w.put(f.par ? 15 : 1, 4);  // aspect_ratio_info
    if (f.par) w.put(11 << 8 | 13, 16);
    w.put(uint32_t(f.vbv), 1);  // vol_control_parameters
    if (f.vbv) {
        w.code("01"
               "1"
               "1");  // chroma_format 1, low_delay 1, vbv_parameters 1
        for (int k : {15, 15, 15}) w.put((1u << k) - 2, k + 1);  // with markers
        w.put(5, 3);
        w.put(0x7FF << 1 | 1, 12);
        w.put(1, 16);
    }
    w.put(uint32_t(f.shape), 2);  // video_object_layer_shape
    w.put(1, 1);
    w.put(uint32_t(f.resolution), 16);
    w.put(1, 1);
    w.put(uint32_t(f.fixed_vop_rate), 1);
    if (f.fixed_vop_rate) w.put(1, width_of(f.resolution));
    w.put(1, 1);
    w.put(uint32_t(f.width), 13);
    w.put(1, 1);
    w.put(uint32_t(f.height), 13);
    w.put(1, 1);
    w.put(uint32_t(f.interlaced), 1);
    w.put(1, 1);  // obmc_disable
    w.put(uint32_t(f.sprite_enable), version > 1 ? 2 : 1);
    if (f.sprite_enable == 2) w.put(3 << 3 | 2 << 1 | 1, 9);  // points, accuracy, brightness
    w.put(0, 1);                                              // not_8_bit
    w.put(uint32_t(f.quant_type), 1);
    if (f.quant_type) {
        w.put(f.intra_matrix ? 1 : 0, 1);
        for (int i = 0; i < f.intra_matrix; ++i) w.put(uint32_t(8 + i), 8);
        if (f.intra_matrix && f.intra_matrix < 64) w.put(0, 8);  // (-1: the 0 alone)
        w.put(0, 1);                                             // no non-intra matrix
    }
    if (version > 1) w.put(0, 1);  // quarter_sample
    w.put(uint32_t(f.complexity_estimation_disable), 1);
    if (!f.complexity_estimation_disable) {
        if (f.estimation_method == 1) {
            // every group enabled, with the two markers
            w.code("01"
                   "0"
                   "111111"
                   "0"
                   "1111"
                   "1"
                   "0"
                   "1111"
                   "0"
                   "111111"
                   "1"
                   "0"
                   "11");
        } else {
            // estimation_method 0 with every group of estimates disabled, and the two markers
            w.put(0, 2);
            w.code("111111");
        }
    }
    w.put(uint32_t(f.resync_marker_disable), 1);
    w.put(uint32_t(f.data_partitioned), 1);
    if (f.data_partitioned) w.put(uint32_t(f.reversible_vlc), 1);
    if (version > 1) {
        w.put(uint32_t(f.newpred), 1);
        if (f.newpred) w.put(5, 3);  // upstream message type, segment type
        w.put(uint32_t(f.reduced_resolution), 1);
    }
    w.put(uint32_t(f.scalability), 1);
}

struct VopFields {
    int coding_type = 0;
    int resolution = 25;  // for the time increment width
    int coded = 1;
    int rounding = 0;
    int quant = 8;
    int fcode = 1;
    int interlaced = 0;  // with top_field_first and alternate_vertical_scan_flag below
    int top_field_first = 0;
    int alternate_scan = 0;
};

// Aligns with stuffing (zeros when already aligned nothing) and writes a VOP header.
inline void put_vop(BitWriter& w, const VopFields& f) {
    if (w.size() % 8) w.stuffing();
    w.put(0x1B6, 32);
    w.put(uint32_t(f.coding_type), 2);
    w.put(0, 1);  // modulo_time_base
    w.put(1, 1);
    w.put(0, width_of(f.resolution));
    w.put(1, 1);
    w.put(uint32_t(f.coded), 1);
    if (!f.coded) return;
    if (f.coding_type == 1) w.put(uint32_t(f.rounding), 1);
    w.put(0, 3);  // intra_dc_vlc_thr
    if (f.interlaced) {
        w.put(uint32_t(f.top_field_first), 1);
        w.put(uint32_t(f.alternate_scan), 1);
    }
    w.put(uint32_t(f.quant), 5);
    if (f.coding_type != 0) w.put(uint32_t(f.fcode), 3);
}

// An intra macroblock of an I-VOP with no coded coefficient and a DC of size 0.
inline void put_flat_intra_macroblock(BitWriter& w) {
    w.code("1");     // MCBPC: intra, cbpc 0
    w.code("0");     // ac_pred_flag
    w.code("0011");  // cbpy 0
    w.code("011");   // DC size 0
}

}  // namespace corvimo::test
