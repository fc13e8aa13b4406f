#!/usr/bin/env bash
# Makes the B-frame films of the decoder's test matrix in tests/data/bframes/: ffmpeg's mpeg4
# encoder with one to three B-frames, open and closed groups, its B-frame strategies, four
# vectors, AC prediction, quarter-sample motion, a scene cut, two sizes, and one film with sound
# for the player. The tests make the packed forms of some of them themselves.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/../../data/bframes
mkdir -p "$out"
rm -f "$out"/*.avi

pan() { echo "testsrc2=size=1280x960:rate=25,crop=$1:$2:x='mod(n*23,1280-$1)':y='mod(n*11,960-$2)'"; }

# name, size, frames, source filter, encoder options
make() {
    local name=$1 size=$2 frames=$3 source=$4
    shift 4
    ffmpeg -v error -y -f lavfi -i "$source" -frames:v "$frames" -s "$size" -pix_fmt yuv420p \
        -c:v mpeg4 "$@" "$out/$name.avi"
}

make bf1_176x144 176x144 20 "$(pan 176 144)" -threads 1 -bf 1 -g 10 -q:v 4
make bf2_176x144 176x144 24 "$(pan 176 144)" -threads 4 -bf 2 -g 12 -q:v 4
make bf3_176x144 176x144 24 "$(pan 176 144)" -threads 1 -bf 3 -g 12 -q:v 8
make bf2_cgop_176x144 176x144 24 "$(pan 176 144)" -threads 1 -bf 2 -g 8 -q:v 4 -flags +cgop \
    -sc_threshold 1000000000
make bf3_strategy2_352x288 352x288 16 "$(pan 352 288)" -threads 4 -bf 3 -b_strategy 2 -g 12 \
    -q:v 8
make bf2_mv4_aic_352x288 352x288 14 "$(pan 352 288)" -threads 4 -bf 2 -g 12 -q:v 4 \
    -flags +mv4+aic
# Quarter-sample motion, with one vector (content drifting by fractions of a sample) and with four.
drift="testsrc2=size=640x480:rate=25,crop=176:144:x='n*7/3':y='n*5/4'"
make bf2_qpel_176x144 176x144 24 "$drift" -threads 4 -bf 2 -g 12 -q:v 4 -flags +qpel
make bf2_qpel_mv4_352x288 352x288 14 "$(pan 352 288)" -threads 4 -bf 2 -g 12 -q:v 8 \
    -flags +qpel+mv4
# A scene cut: the encoder begins a new group there.
make bf2_cut_176x144 176x144 24 \
    "testsrc2=size=176x144:rate=25:duration=0.5,fps=25[a];mandelbrot=size=176x144:rate=25[m];[m]trim=duration=0.5[b];[a][b]concat" \
    -threads 1 -bf 2 -g 50 -q:v 4
# The picture tools with B-frames: a size that is not a multiple of 16, MPEG quantisation with
# quantisers that change within pictures, data partitioning (its B-VOPs are not partitioned).
make bf2_edge_161x97 161x97 12 "testsrc2=size=480x272:rate=25,scale=960x544,crop=161:97:x='n*4':y='n*3'" \
    -threads 4 -bf 2 -g 250 -q:v 16
make bf2_mpegq_176x144 176x144 8 "$(pan 176 144)" -threads 4 -bf 2 -g 12 -b:v 150k -mpeg_quant 1 \
    -mpv_flags +qp_rd -mbd rd
make bf2_dp_176x144 176x144 8 "$(pan 176 144)" -threads 4 -bf 2 -g 12 -q:v 4 -data_partitioning 1 \
    -flags +mv4+aic
# Three seconds of picture and sound for the player (320 x 240 fits its surface).
ffmpeg -v error -y -f lavfi -i "$(pan 320 240)" -f lavfi -i "sine=frequency=440:sample_rate=22050" \
    -t 3 -s 320x240 -pix_fmt yuv420p -c:v mpeg4 -threads 1 -bf 2 -g 25 -q:v 8 \
    -c:a libmp3lame -b:a 32k -ac 1 "$out/bf2_sound_320x240.avi"

# The per-picture MD5 lists of three of them (display order), with a corvimo-decode that has
# been checked against ffmpeg on them.
if [[ -n "${CORVIMO_DECODE:-}" ]]; then
    for name in bf1_176x144 bf3_176x144 bf2_cgop_176x144; do
        "$CORVIMO_DECODE" --md5 "$out/$name.avi" > "$out/$name.md5"
    done
fi

# Interlaced films with field DCT and field motion: B-VOPs predicted field by field and field
# direct mode (from co-located macroblocks predicted field by field, many of them from the
# field of the other parity), top and bottom field first.
weave="testsrc2=size=1280x960:rate=50,crop=240:176:x='300+n*6':y='200+n*4',interlace=scan=tff"
make il_bf2_top_240x176 240x176 12 "$weave" -threads 1 -bf 2 -g 12 -q:v 4 -flags +ildct+ilme -top 1
make il_bf2_bottom_240x176 240x176 12 "$weave" -threads 4 -bf 2 -g 12 -q:v 4 \
    -flags +ildct+ilme+mv4+aic -alternate_scan 1 -top 0
