#!/usr/bin/env bash
# Makes the short films with sound that the audio thread tests play: MPEG-4 Visual video without
# B-frames (a keyframe every 10 frames) and MP3 stereo at 44.1 kHz, in AVI files with an idx1
# index. The sound is two gliding tones, so no stretch of it repeats another.
set -euo pipefail
cd "$(dirname "$0")"
make_film() {  # name seconds
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=160x120:r=25:d=$2" \
    -f lavfi -i "aevalsrc=exprs='0.3*sin(2*PI*(220+60*t)*t)|0.25*sin(2*PI*(330+45*t)*t)':s=44100:d=$2" \
    -c:v mpeg4 -threads 1 -bf 0 -g 10 -q:v 6 -c:a libmp3lame -b:a 64k -ar 44100 -ac 2 \
    -t "$2" "$1"
}
make_film sound-3s.avi 3
