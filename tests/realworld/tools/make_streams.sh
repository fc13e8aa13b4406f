#!/usr/bin/env bash
# Makes the streams of the real-world test matrix in tests/data/realworld/: short AVI films from
# ffmpeg's mpeg4 encoder as people's files hold them (its own headers, video packets from
# several threads or slices), and variants whose headers rewrite_vol.py gives the habits of
# other encoders. Each stream is a few frames, so the matrix runs in a minute or two.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/../../data/realworld
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
rm -f "$out"/*.avi

# name, size, frames, source filter, encoder options (no B-frames unless they say so)
make() {
    local name=$1 size=$2 frames=$3 source=$4
    shift 4
    ffmpeg -v error -y -f lavfi -i "$source" -frames:v "$frames" -s "$size" -pix_fmt yuv420p \
        -c:v mpeg4 -bf 0 "$@" "$out/$name.avi"
}

# name, source stream, rewrite options
variant() {
    local name=$1 from=$2
    shift 2
    ffmpeg -v error -y -i "$out/$from.avi" -c:v copy -f m4v "$tmp/$from.m4v"
    python3 "$here/rewrite_vol.py" "$tmp/$from.m4v" "$tmp/$name.m4v" "$@"
    ffmpeg -v error -y -r 25 -f m4v -i "$tmp/$name.m4v" -c:v copy "$out/$name.avi"
}

src() { echo "testsrc2=size=$1:rate=25"; }
pan() { echo "testsrc2=size=1280x960:rate=25,crop=$1:$2:x='mod(n*90,1280-$1)':y='mod(n*60,960-$2)'"; }

# Sizes and quantisers, with ffmpeg's default threads (video packets).
make q5_176x144 176x144 4 "$(src 176x144)" -threads 4 -g 12 -q:v 5
make q2_176x144 176x144 3 "$(src 176x144)" -threads 4 -g 12 -q:v 2
make q31_352x288 352x288 4 "$(src 352x288)" -threads 4 -g 12 -q:v 31
make rate_640x480 640x480 3 "$(src 640x480)" -threads 4 -g 12 -b:v 100k -qmin 8
make q10_720x576 720x576 2 "$(src 720x576)" -threads 4 -g 12 -q:v 10
make q6_200x120 200x120 4 "$(src 200x120)" -threads 4 -g 12 -q:v 6
# Slices, with one thread and with several.
make slices3_176x144 176x144 4 "$(src 176x144)" -threads 1 -slices 3 -g 12 -q:v 5
make slices5_320x240 320x240 3 "$(src 320x240)" -threads 4 -slices 5 -g 12 -q:v 8
# One thread: no video packets.
make single_176x144 176x144 4 "$(src 176x144)" -threads 1 -g 12 -q:v 5
# Tools: four vectors, AC prediction, fast motion (vop_fcode_forward above 1).
make mv4_352x288 352x288 3 "$(src 352x288)" -threads 4 -g 12 -q:v 8 -flags +mv4
make acpred_320x240 320x240 4 "testsrc=size=320x240:rate=25" -threads 4 -g 3 -q:v 5 -flags +aic
make fcode_320x240 320x240 4 "$(pan 320 240)" -threads 4 -g 12 -q:v 6 -flags +mv4
# GOPs of 1, 12 and 250.
make gop1_176x144 176x144 2 "$(src 176x144)" -threads 4 -g 1 -q:v 6
make gop250_176x144 176x144 6 "$(src 176x144)" -threads 4 -g 250 -q:v 6
# A pixel aspect ratio outside the table (aspect_ratio_info 15).
make par_176x144 176x144 3 "$(src 176x144),setsar=sar=11/13" -threads 4 -g 12 -q:v 5

# Sizes that are not multiples of 16, beside the same content at a multiple of 16: the content
# pans right and down over a long GOP, so the vectors at the right and bottom edges point into
# the partial macroblocks and beyond them.
edge() { echo "testsrc2=size=480x272:rate=25,scale=$3:$4,crop=$1:$2:x='n*$5':y='n*$6'"; }
make edge_640x360 640x360 10 "$(edge 640 360 1024 576 5 3)" -threads 4 -g 250 -q:v 10
make edge_640x352 640x352 10 "$(edge 640 352 1024 576 5 3)" -threads 4 -g 250 -q:v 10
make edge_854x480 854x480 6 "$(edge 854 480 1024 576 5 3)" -threads 4 -g 250 -q:v 12
make edge_1920x1080 1920x1080 2 "$(edge 1920 1080 1936 1096 5 3)" -threads 4 -g 250 -q:v 20
make edge_161x97 161x97 30 "$(edge 161 97 960 544 4 3)" -threads 4 -g 250 -q:v 16
make edge_160x96 160x96 30 "$(edge 160 96 960 544 4 3)" -threads 4 -g 250 -q:v 16
make edge_8x8 8x8 24 "$(edge 8 8 64 64 2 1)" -threads 1 -g 250 -q:v 4
make edge_1x1 1x1 5 "testsrc2=size=64x64:rate=25" -threads 1 -g 250 -q:v 3

# Quantisers that change within pictures, with AC prediction: rate-distortion choice of the
# quantiser per macroblock, and adaptive quantisation from the masks.
make qprd_320x240 320x240 4 "$(src 320x240)" -threads 4 -g 2 -b:v 200k -mpv_flags +qp_rd -mbd rd \
    -flags +aic
make masks_320x240 320x240 4 "$(src 320x240)" -threads 4 -g 2 -b:v 150k -lumi_mask 0.8 \
    -dark_mask 0.8 -scplx_mask 0.5 -p_mask 0.5 -flags +aic

# MPEG quantisation with the default matrices, with matrices of its own (raster order), and with
# quantisers that change within pictures.
intra_matrix=$(python3 -c "print(','.join(str(8 + r % 8 * 3 + r // 8 * 5) for r in range(64)))")
inter_matrix=$(python3 -c "print(','.join(str(12 + r % 8 * 2 + r // 8 * 4) for r in range(64)))")
make mpegq_352x288 352x288 6 "$(src 352x288)" -threads 4 -g 12 -q:v 6 -mpeg_quant 1 -flags +aic
make mpegqmat_352x288 352x288 6 "$(src 352x288)" -threads 4 -g 12 -q:v 6 -mpeg_quant 1 \
    -intra_matrix "$intra_matrix" -inter_matrix "$inter_matrix"
make mpegqrd_320x240 320x240 4 "$(src 320x240)" -threads 4 -g 2 -b:v 200k -mpeg_quant 1 \
    -mpv_flags +qp_rd -mbd rd -flags +aic

# Other encoders' habits.
variant olid_176x144 q5_176x144 olid
variant vbv_176x144 slices3_176x144 vbv
variant userdata_176x144 q5_176x144 user-data
variant nogov_200x120 q6_200x120 no-gov
variant noresync_176x144 single_176x144 resync-disable
variant allhabits_176x144 gop250_176x144 olid vbv user-data no-gov

# Quarter-sample motion: content drifting by fractions of a sample (every interpolation case)
# with one vector and with four; fast motion (large f codes, vectors far beyond the picture);
# a size that is not a multiple of 16 with motion across its right and bottom edges. The
# quantisers (4, 8) have DC scalers that are multiples of 8.
drift() { echo "testsrc2=size=640x480:rate=25,crop=$1:$2:x='n*7/3':y='n*5/4'"; }
make qpel_176x144 176x144 8 "$(drift 176 144)" -threads 4 -g 12 -q:v 4 -flags +qpel
make qpelmv4_352x288 352x288 6 "$(drift 352 288)" -threads 4 -g 12 -q:v 8 -flags +qpel+mv4
make qpelfast_320x240 320x240 6 "$(pan 320 240)" -threads 4 -g 12 -q:v 4 -flags +qpel+mv4
make qpeledge_161x97 161x97 20 "$(edge 161 97 960 544 4 3)" -threads 4 -g 250 -q:v 8 \
    -flags +qpel+mv4

# Streams with what the decoder does not decode: B-frames, global motion compensation (S-VOPs).
make bframes_176x144 176x144 6 "$(src 176x144)" -threads 4 -g 12 -q:v 6 -bf 2
# (ffmpeg's encoder has no +gmc: the GMC stream is a rewritten one)
variant gmc_176x144 q5_176x144 gmc

# Data partitioning (ffmpeg's encoder writes no reversible VLC): one intra picture; packets with
# four vectors and AC prediction; one packet per picture with changing quantisers.
make partitioned_176x144 176x144 1 "$(src 176x144)" -threads 1 -g 12 -q:v 4 -data_partitioning 1
slow="testsrc2=size=640x480:rate=25,crop=176:144:x='n*3':y='n*2'"
make dp_176x144 176x144 8 "$slow" -threads 4 -g 4 -q:v 6 -data_partitioning 1 -flags +mv4+aic
make dp1_176x144 176x144 8 "$slow" -threads 1 -g 250 -b:v 150k -data_partitioning 1 \
    -mpv_flags +qp_rd -mbd rd

# Interlaced video: a moving source woven into frames of two fields (each field a moment of its
# own), coded with field DCT and the alternate vertical scan, top and bottom field first.
weave() { echo "testsrc2=size=1280x960:rate=50,crop=$1:$2:x='${3:-mod(n*7,1280-$1)}':y='${4:-mod(n*3,960-$2)}',interlace=scan=tff"; }
make il_intra_176x144 176x144 3 "$(weave 176 144)" -threads 1 -g 1 -q:v 4 -flags +ildct \
    -alternate_scan 1 -top 1
make il_intra_aic_176x144 176x144 3 "$(weave 176 144)" -threads 4 -g 1 -q:v 8 -flags +ildct+aic \
    -top 0
# P-VOPs with field motion as well: the content moves out over the right and bottom edges, so
# that field vectors there point beyond the picture; a size below whole macroblocks; four
# vectors with AC prediction and the alternate scan in video packets.
make il_p_top_176x144 176x144 10 "$(weave 176 144 600+n*9 500+n*5)" -threads 1 -g 50 -q:v 4 \
    -flags +ildct+ilme -top 1
make il_p_bottom_161x97 161x97 10 "$(weave 161 97 600-n*11 500+n*7)" -threads 1 -g 50 -q:v 4 \
    -flags +ildct+ilme -top 0
make il_p_mv4_176x144 176x144 8 "$(weave 176 144)" -threads 4 -g 50 -q:v 4 \
    -flags +ildct+ilme+mv4+aic -alternate_scan 1 -mbd rd
