#!/usr/bin/env bash
# make-seeds.sh BUILD OUT: fills OUT/avi_reader, OUT/avi_reader_sparse, OUT/audio and OUT/decoder
# with seeds made from small films made here (with ffmpeg), the test films, the test audio
# streams and the bundled sample, with BUILD's corvimo-fuzz-seeds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
shopt -s nullglob
# Small films (at most 128 x 128, the fuzz build's picture limit), with sound and without.
small=$(mktemp -d)
trap 'rm -rf "$small"' EXIT
if command -v ffmpeg >/dev/null; then
  make_small() {  # NAME SIZE ENCODER-OPTIONS...
    local name=$1 size=$2
    shift 2
    ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=$size:rate=10" \
      -f lavfi -i sine=frequency=440:sample_rate=22050 -t 1 -c:v mpeg4 "$@" "$small/$name.avi"
  }
  make_small small_64x48 64x48 -g 4 -qscale:v 5 -c:a mp2 -b:a 32k
  make_small small_128x96_mv4 128x96 -flags +mv4 -g 10 -qscale:v 3 -c:a mp2 -b:a 32k
  make_small small_96x80_packets 96x80 -ps 200 -g 5 -qscale:v 8 -an
  make_small small_112x96_packets_bvop_qpel 112x96 -ps 120 -bf 2 -flags +qpel -g 6 -qscale:v 6 -an
  # Interlaced: a moving source woven into frames of two fields, with field DCT, field motion
  # and B-VOPs.
  ffmpeg -v error -nostdin -f lavfi \
    -i "testsrc2=size=256x192:rate=20,crop=96:80:x='n*5':y='n*3',interlace=scan=tff" -t 1 -r 10 \
    -c:v mpeg4 -flags +ildct+ilme -bf 2 -g 8 -qscale:v 4 -top 1 "$small/small_96x80_interlaced.avi"
fi
"$build/bin/corvimo-fuzz-seeds" "$out" "$small"/*.avi \
  "$root"/tests/data/decoder/*.avi "$root"/tests/data/formats/*.avi "$root"/samples/corvimo-demo.avi \
  "$root"/tests/data/audio/*.mp2 "$root"/tests/data/audio/*.mp3
# Regression inputs of earlier failures seed their own targets again.
for target in avi_reader avi_reader_sparse audio decoder; do
  for f in "$root"/tests/data/hostile/fuzz/$target/*; do cp "$f" "$out/$target/"; done
done
