#!/usr/bin/env python3
"""Makes the A/V films: a white flash frame and a 1 kHz beep at the same film time, once per
flash period (round(fps) frames), with ffmpeg's synthetic sources and its mpeg4 encoder.

    make-av-films.py OUT_DIR [--seconds S] [NAME...]     (all films when no NAME is given)

--seconds gives every film S seconds (S > 3) instead of its own length, for quick tests.

Writes OUT_DIR/NAME.avi and OUT_DIR/films.json, which tells bench/av.py for each film its
frame rate, flash period in frames, channels, and the number of the first beep the sound holds.
A film's sound may start after or before its picture through a stream header's dwStart; the
beeps are placed so that a player honouring dwStart hears each beep with its flash.
"""
import json
import os
import struct
import subprocess
import sys
from fractions import Fraction

# name: (size, fps, seconds, audio codec options, sample rate, channels, audio seconds short,
#        audio start in audio frames (dwStart of the sound), video start in frames, loud)
FILMS = {
    "cbr_25": ("320x240", "25", 12, ["-c:a", "libmp3lame", "-b:a", "128k"], 44100, 2, 0, 0, 0, False),
    "vbr_25": ("320x240", "25", 12, ["-c:a", "libmp3lame", "-q:a", "0"], 44100, 2, 0, 0, 0, True),
    "mp2_48k_2997": ("320x240", "30000/1001", 12, ["-c:a", "mp2", "-b:a", "192k"], 48000, 2, 0, 0, 0, False),
    "mono_22k_15": ("320x240", "15", 12, ["-c:a", "libmp3lame", "-b:a", "64k"], 22050, 1, 0, 0, 0, False),
    "mp3_8k_25": ("320x240", "25", 12, ["-c:a", "libmp3lame", "-b:a", "16k"], 8000, 1, 0, 0, 0, False),
    "late_500": ("320x240", "25", 12, ["-c:a", "libmp3lame", "-b:a", "128k"], 44100, 2, 0, 19, 0, False),
    "early_500": ("320x240", "25", 12, ["-c:a", "libmp3lame", "-b:a", "128k"], 44100, 2, 0, 0, 12, False),
    "short_audio": ("320x240", "25", 12, ["-c:a", "libmp3lame", "-b:a", "128k"], 44100, 2, 3, 0, 0, False),
    "pal_720x576": ("720x576", "25", 12, ["-c:a", "libmp3lame", "-b:a", "128k"], 44100, 2, 0, 0, 0, False),
    "bframes_25": ("320x240", "25", 12, ["-c:a", "libmp3lame", "-b:a", "128k"], 44100, 2, 0, 0, 0, False),
}
# Video options of the films that differ from the others' (no B-frames).
VIDEO = {"bframes_25": ["-bf", "2"]}


def samples_per_frame(codec_options, rate):
    """Samples in one audio frame (the unit of an MPEG audio stream header's dwStart)."""
    if "mp2" in codec_options:
        return 1152
    return 1152 if rate >= 32000 else 576


def patch_start(path, kind, start):
    """Writes dwStart into the stream header of the first stream of kind (b"vids", b"auds")."""
    data = bytearray(open(path, "rb").read())
    at = 0
    while True:
        at = data.find(b"strh", at)
        if at < 0:
            raise SystemExit(f"{path}: no {kind} stream header")
        if data[at + 8:at + 12] == kind:
            struct.pack_into("<I", data, at + 8 + 28, start)
            break
        at += 4
    open(path, "wb").write(data)


def make(out, name, length=None):
    size, fps, seconds, codec, rate, channels, short, audio_start, video_start, loud = FILMS[name]
    seconds = length or seconds
    frame_rate = Fraction(fps)
    flash = round(frame_rate)                    # frames between flashes
    period = float(flash / frame_rate)           # seconds between beeps
    frame_s = float(1 / frame_rate)
    # Film time (picture's frame 0 at 0) of the sound's first sample.
    sound_start = audio_start * samples_per_frame(codec, rate) / rate - video_start * frame_s
    audio_seconds = seconds - short - sound_start
    beep = f"0.8*sin(2*PI*1000*t)*lt(mod(t+{sound_start:.9f}+{period},{period:.9f}),0.03)"
    if loud:  # loud noise every other two seconds makes the bit rate swing
        beep += f"+0.2*(2*random(0)-1)*gt(mod(t+{sound_start:.9f},4),2)"
    video = (f"color=c=black:s={size}:r={fps}:d={seconds},"
             f"drawbox=c=white:t=fill:enable='eq(mod(n\\,{flash})\\,0)'")
    audio = f"aevalsrc='{beep}':s={rate}:c={'mono' if channels == 1 else 'stereo'}:d={audio_seconds:.6f}"
    path = os.path.join(out, name + ".avi")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", video,
                    "-f", "lavfi", "-i", audio, "-c:v", "mpeg4", "-threads", "1",
                    *VIDEO.get(name, ["-bf", "0"]),
                    "-q:v", "4", "-g", str(flash * 2), *codec, "-ar", str(rate), "-ac",
                    str(channels), "-fflags", "+bitexact", "-f", "avi", path], check=True)
    if audio_start:
        patch_start(path, b"auds", audio_start)
    if video_start:
        patch_start(path, b"vids", video_start)
    # The first beep the sound holds: beep k is at film time k x period.
    first_beep = 0
    while first_beep * period < sound_start - 1e-9:
        first_beep += 1
    return {"fps": float(frame_rate), "flash_frames": flash, "channels": channels, "rate": rate,
            "first_beep": first_beep, "seconds": seconds}


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    out, names, length = sys.argv[1], sys.argv[2:], None
    if names[:1] == ["--seconds"]:
        length, names = float(names[1]), names[2:]
    os.makedirs(out, exist_ok=True)
    films = {name: make(out, name, length) for name in names or FILMS}
    with open(os.path.join(out, "films.json"), "w") as f:
        json.dump(films, f, indent=1)


if __name__ == "__main__":
    main()
