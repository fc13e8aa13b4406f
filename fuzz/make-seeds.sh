#!/usr/bin/env bash
# make-seeds.sh BUILD OUT: fills OUT/avi_reader, OUT/audio and OUT/decoder with seeds made from
# the test films, the test audio streams and the bundled sample, with BUILD's corvimo-fuzz-seeds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
shopt -s nullglob
"$build/bin/corvimo-fuzz-seeds" "$out" \
  "$root"/tests/data/decoder/*.avi "$root"/tests/data/formats/*.avi "$root"/samples/corvimo-demo.avi \
  "$root"/tests/data/audio/*.mp2 "$root"/tests/data/audio/*.mp3
# Regression inputs of earlier failures seed their own targets again.
for target in avi_reader audio decoder; do
  for f in "$root"/tests/data/hostile/fuzz/$target/*; do cp "$f" "$out/$target/"; done
done
