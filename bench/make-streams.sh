#!/usr/bin/env bash
# Makes the benchmark films in bench/streams/ (not kept in the repository) from ffmpeg's
# synthetic sources with its mpeg4 encoder, without B-frames unless a film asks for them. The
# encoder runs with -threads 1 unless a film asks for more,
# so that no resync markers are written: with more threads it cuts every picture into slices,
# each starting a video packet. Sources, encoder and options are fixed, so the same ffmpeg makes
# the same files every time. A film that already exists is kept; -f remakes them all.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/streams
force=0
[[ "${1:-}" == "-f" ]] && force=1
mkdir -p "$out"

# name, source filter, seconds, encoder options... (+bitexact leaves the version out)
make_film() {
    local name=$1 source=$2 seconds=$3
    shift 3
    local file=$out/$name.avi
    if [[ $force == 0 && -s $file ]]; then return; fi
    echo "make-streams: $name" >&2
    ffmpeg -nostdin -v error -y -f lavfi -i "$source" -t "$seconds" -pix_fmt yuv420p \
        -c:v mpeg4 -threads 1 -bf 0 -fflags +bitexact "$@" -f avi "$file.part"
    mv "$file.part" "$file"
}

# Moving test patterns panned across a larger canvas, so that every macroblock moves.
pan() {  # width height rate
    local canvas="testsrc2=size=$(($1 * 2))x$(($2 * 2)):rate=$3"
    echo "$canvas,crop=$1:$2:x='(iw-ow)/2*(1+sin(t/3))':y='(ih-oh)/2*(1+cos(t/4))'"
}

make_film qvga_320x240 "$(pan 320 240 25)" 60 -b:v 800k -flags +mv4+aic+bitexact -g 250
make_film pal_720x576 "$(pan 720 576 25)" 20 -b:v 2M -flags +mv4+aic+bitexact -g 250
make_film vga_640x480_q4 "$(pan 640 480 30)" 30 -q:v 4 -flags +mv4+aic+bitexact -g 250
make_film mpegquant_720x576 "$(pan 720 576 25)" 20 -b:v 2M -mpeg_quant 1 -flags +mv4+aic+bitexact -g 250
make_film qpel_720x576 "$(pan 720 576 25)" 20 -b:v 2M -flags +qpel+mv4+aic+bitexact -g 250
make_film bframes_720x576 "$(pan 720 576 25)" 20 -b:v 2M -bf 2 -flags +mv4+aic+bitexact -g 250
# Large films as ffmpeg writes them with its threads: every picture cut into slices, each a video
# packet (eight threads, whatever the machine has, so that the files stay the same).
make_film hd_1280x720 "$(pan 1280 720 25)" 10 -threads 8 -b:v 4M -flags +mv4+aic+bitexact -g 250
make_film fullhd_1920x1080 "$(pan 1920 1080 25)" 6 -threads 8 -b:v 8M -flags +mv4+aic+bitexact -g 250
make_film pal_720x576_intra_q3 "mandelbrot=size=720x576:rate=25" 10 -q:v 3 -flags +aic+bitexact -g 1
ls "$out"/*.avi
