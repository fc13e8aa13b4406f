#!/usr/bin/env bash
# Makes the bundled demo film from synthetic sources: 10 s of 320x240 at 25 fps, MPEG-4 Visual
# video without B-frames, MP3 stereo at 44.1 kHz, in an AVI file with an idx1 index.
set -euo pipefail
out="${1:-$(dirname "$0")/corvimo-demo.avi}"

# Soft colour gradients drifting under a slowly turning, zooming spiral of circles.
video="gradients=s=320x240:r=25:d=10:speed=0.015:c0=0x1a2a6c:c1=0xb21f1f:c2=0xfdbb2d:c3=0x2a9d8f:n=4,
format=yuv420p,
geq=lum='lum(X,Y)+28*sin(hypot(X-160-60*cos(T*0.9),Y-120-40*sin(T*1.3))/9-T*4)':cb='cb(X,Y)':cr='cr(X,Y)'"

# A plucked pentatonic arpeggio over a bass line moving C - F - G - C every two seconds.
root='if(lt(mod(t,8),2),130.81,if(lt(mod(t,8),4),174.61,if(lt(mod(t,8),6),196.00,130.81)))'
step='if(eq(mod(floor(t*4),6),0),1,if(eq(mod(floor(t*4),6),1),1.2599,if(eq(mod(floor(t*4),6),2),1.4983,if(eq(mod(floor(t*4),6),3),2,if(eq(mod(floor(t*4),6),4),1.4983,1.2599)))))'
pluck="exp(-5*mod(t,0.25))"
melody="0.22*${pluck}*sin(2*PI*${root}*2*${step}*t)"
bass="0.18*exp(-1.2*mod(t,2))*sin(2*PI*${root}/2*t)"
audio="aevalsrc=exprs='${melody}+0.6*${bass}|0.6*${melody}+${bass}':s=44100:d=10"

ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "$(echo "$video" | tr -d '\n')" -f lavfi -i "$audio" \
  -c:v mpeg4 -threads 1 -bf 0 -g 50 -b:v 170k -maxrate 300k -bufsize 400k -flags +mv4+aic \
  -c:a libmp3lame -b:a 64k -ar 44100 -ac 2 \
  -frames:v 250 -t 10 "$out"
echo "made $out ($(stat -c %s "$out") bytes)"
