#!/usr/bin/env bash
# Makes the decoder's whole-stream fixtures in tests/data/decoder/: small AVI films encoded by
# ffmpeg's mpeg4 encoder (one thread, so no video packets; no B-frames) from synthetic sources,
# then given the decoder's own subset of headers by rewrite_headers.py.
# With CORVIMO_DECODE=path/to/corvimo-decode it also writes each film's per-frame MD5 list.
# Usage: make_fixtures.sh [NAME...]: only the named fixtures, or all of them.
set -euo pipefail
wanted=("$@")
here=$(cd "$(dirname "$0")" && pwd)
out=$here/../../data/decoder
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name, size, frames, source filter, encoder options
make() {
    local name=$1 size=$2 frames=$3 source=$4
    shift 4
    if [[ ${#wanted[@]} -gt 0 && " ${wanted[*]} " != *" $name "* ]]; then return 0; fi
    ffmpeg -v error -y -f lavfi -i "$source" -frames:v "$frames" -s "$size" -pix_fmt yuv420p \
        -c:v mpeg4 -threads 1 -bf 0 "$@" -f m4v "$tmp/$name.m4v"
    python3 "$here/rewrite_headers.py" "$tmp/$name.m4v" "$tmp/$name.sub.m4v"
    ffmpeg -v error -y -r 25 -f m4v -i "$tmp/$name.sub.m4v" -c:v copy "$out/$name.avi"
    if [[ -n "${CORVIMO_DECODE:-}" ]]; then
        "$CORVIMO_DECODE" --md5 "$out/$name.avi" > "$out/$name.md5"
    fi
}

moving="testsrc2=size=176x144:rate=25"
make intra_176x144 176x144 3 "$moving" -g 1 -q:v 4
make ip_176x144 176x144 8 "$moving" -g 12 -q:v 3
make acpred_176x144 176x144 6 "testsrc=size=176x144:rate=25" -g 3 -q:v 4 -flags +aic
make q2_176x144 176x144 4 "$moving" -g 12 -q:v 2
make q31_176x144 176x144 4 "$moving" -g 12 -q:v 31
make mv4_320x240 320x240 6 "testsrc2=size=320x240:rate=25" -g 12 -flags +mv4 -q:v 5
make dquant_320x240 320x240 6 "mandelbrot=size=320x240:rate=25" -g 12 -b:v 150k \
    -qmin 2 -qmax 31 -lumi_mask 0.4 -p_mask 0.4 -dark_mask 0.4
make fcode_320x240 320x240 6 \
    "testsrc2=size=1280x960:rate=25,crop=320:240:x='mod(n*90,900)':y='mod(n*60,700)'" \
    -g 12 -q:v 4 -flags +mv4
make pal_720x576 720x576 4 "testsrc2=size=720x576:rate=25" -g 12 -q:v 6
