#!/usr/bin/env bash
# Makes the window tests' films: 400 small intra-only MPEG-4 Visual frames in an AVI file with an
# idx1 index (every frame a keyframe, so that a seek of 10 % in either direction lands near its
# target), no sound.
set -euo pipefail
cd "$(dirname "$0")"
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=64x48:r=25" -frames:v 400 \
  -c:v mpeg4 -bf 0 -g 1 -q:v 31 -an intra-400.avi
# A 16:9 PAL film of anamorphic pixels (64:45), the aspect named in the VOL header and in the
# AVI's video properties header.
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=s=720x576:r=25" -frames:v 4 \
  -c:v mpeg4 -bf 0 -g 4 -q:v 31 -vf setsar=64/45 -an anamorphic-720x576.avi
