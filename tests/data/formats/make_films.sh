#!/usr/bin/env bash
# Makes the short films whose sound formats and stream headers the tests check: PCM of 8 and 16
# bits in one and two channels, AC-3 in 2.0 and 5.1, a format no module plays (A-law), and films
# remuxed from MP4 and Matroska, which carry the VOL header only in the video stream format.
# MPEG-4 Visual video without B-frames (but for one remuxed film), a keyframe every 10 frames.
set -euo pipefail
cd "$(dirname "$0")"
video=(-f lavfi -i "testsrc2=s=160x120:r=25:d=1")
tone() {  # channels rate
  local exprs="0.3*sin(2*PI*(220+60*t)*t)"
  for ((c = 2; c <= $1; c++)); do exprs+="|0.2*sin(2*PI*(200+70*$c+40*t)*t)"; done
  echo "aevalsrc=exprs='$exprs':s=$2:d=1"
}
make_film() {  # name channels rate audio-codec-options...
  local name=$1 channels=$2 rate=$3
  shift 3
  ffmpeg -nostdin -loglevel error -y "${video[@]}" -f lavfi -i "$(tone "$channels" "$rate")" \
    -c:v mpeg4 -threads 1 -bf 0 -g 10 -q:v 10 "$@" -ac "$channels" -ar "$rate" "$name"
}
make_film pcm_u8_mono.avi 1 11025 -c:a pcm_u8
make_film pcm_u8_stereo.avi 2 11025 -c:a pcm_u8
make_film pcm_s16_mono.avi 1 16000 -c:a pcm_s16le
make_film pcm_s16_stereo.avi 2 22050 -c:a pcm_s16le
make_film ac3_stereo.avi 2 48000 -c:a ac3 -b:a 96k
make_film ac3_51.avi 6 48000 -c:a ac3 -b:a 384k -channel_layout 5.1
make_film alaw.avi 1 8000 -c:a pcm_alaw

# Remuxed: the VOL header moves to the container's codec configuration.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -nostdin -loglevel error -y "${video[@]}" -c:v mpeg4 -threads 1 -bf 0 -g 10 -q:v 10 "$tmp/film.mp4"
ffmpeg -nostdin -loglevel error -y "${video[@]}" -c:v mpeg4 -threads 1 -bf 0 -g 10 -q:v 10 "$tmp/film.mkv"
ffmpeg -nostdin -loglevel error -y -i "$tmp/film.mp4" -c copy remux_mp4.avi
ffmpeg -nostdin -loglevel error -y -i "$tmp/film.mkv" -c copy remux_mkv.avi
# With two B-VOPs between references: only the configuration's VOL says the layer holds them.
ffmpeg -nostdin -loglevel error -y "${video[@]}" -c:v mpeg4 -threads 1 -bf 2 -g 10 -q:v 4 "$tmp/film_bf2.mp4"
ffmpeg -nostdin -loglevel error -y -i "$tmp/film_bf2.mp4" -c copy remux_bf2_mp4.avi
