#!/usr/bin/env bash
# Makes the small test films of the playback tests: MPEG-4 Visual video without B-frames in AVI
# files with an idx1 index, a keyframe every 10 frames, no sound.
set -euo pipefail
cd "$(dirname "$0")"
make_film() {  # name size frames
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=$2:r=25" -frames:v "$3" \
    -c:v mpeg4 -bf 0 -g 10 -q:v 5 -an "$1"
}
make_film qcif-40.avi 176x144 40
make_film small-20.avi 160x120 20
