#!/usr/bin/env bash
# Makes the small MPEG audio streams the audio tests decode: synthetic tones, bare frames
# (no ID3 tag, no Xing/LAME frame), as an AVI carries them.
set -euo pipefail
cd "$(dirname "$0")"

tone() { # frequency seconds
  echo "sine=frequency=$1:duration=$2:sample_rate=48000"
}
ff=(ffmpeg -hide_banner -loglevel error -y -bitexact)

# MPEG-1 Layer III, 44.1 kHz stereo (a different tone on each side).
"${ff[@]}" -f lavfi -i "$(tone 440 1.5)" -f lavfi -i "$(tone 660 1.5)" \
  -filter_complex '[0:a][1:a]amerge=inputs=2' -ar 44100 -ac 2 \
  -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 l3_44k_stereo.mp3
# MPEG-1 Layer II, 48 kHz stereo.
"${ff[@]}" -f lavfi -i "$(tone 523 1)" -ac 2 -c:a mp2 -b:a 192k -f mp2 l2_48k_stereo.mp2
# MPEG-2 Layer III, 22.05 kHz mono.
"${ff[@]}" -f lavfi -i "$(tone 330 1.5)" -ar 22050 -ac 1 \
  -c:a libmp3lame -b:a 48k -write_xing 0 -id3v2_version 0 -f mp3 l3_22k_mono.mp3
# MPEG-2 Layer II, 24 kHz mono.
"${ff[@]}" -f lavfi -i "$(tone 294 1)" -ar 24000 -ac 1 -c:a mp2 -b:a 64k -f mp2 l2_24k_mono.mp2
# MPEG-2.5 Layer III, 8 kHz mono.
"${ff[@]}" -f lavfi -i "$(tone 220 1.5)" -ar 8000 -ac 1 \
  -c:a libmp3lame -b:a 16k -write_xing 0 -id3v2_version 0 -f mp3 l3_8k_mono.mp3
