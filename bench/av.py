#!/usr/bin/env python3
"""make av: how well the picture keeps to the sound heard, and what playing costs.

    av.py --play build/release/bin/corvimo-play [--films DIR] [--sample FILM]

Makes the A/V films (bench/make-av-films.py) and plays each through corvimo-play with SDL's
disk audio driver and a trace. The sound heard is read from the disk driver's file: every beep
onset there is placed in time by the trace's device callbacks (each callback's samples play from
the moment of the callback), and set against the time its flash frame was shown.

A/V offset = time the beep was heard - time its flash was shown - the codec's delay (positive:
the sound comes after the picture). The codec's delay is where the beeps lie in the decoded
sound against where the film put them (encoder and decoder delay, which no player can know
without gapless information); it is measured on each film whose sound starts with its picture,
and taken from cbr_25 for the films that move their sound with dwStart.
Bars: offset within -15 .. +45 ms at the 99th percentile, within +-10 ms at the median; gaps
between shown frames within +-5 ms of the frame period at the 99th percentile; no frame skipped.

CPU: user + system time over wall time of corvimo-play playing the sample, and of the same
while paused (two runs that differ only in 5 s of pause), beside ffplay with SDL's dummy video
and disk audio drivers on the same film; and of the window (bench/window_cpu under Xvfb).
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from array import array

HERE = os.path.dirname(os.path.abspath(__file__))


def percentile(values, fraction):
    s = sorted(values)
    return s[min(len(s) - 1, int(fraction * (len(s) - 1) + 0.5))]


def run_timed(command, env):
    """Runs command; returns (wall s, cpu s, stdout)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    out = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=False).stdout.decode()
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, out


def key_values(text):
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def parse_trace(path):
    shown, device, unseen = {}, [], 0
    for line in open(path):
        f = line.split()
        t = int(f[0]) / 1e6
        if f[1] == "frame":
            if f[3] == "shown":
                shown[int(f[2])] = t
            elif f[3] in ("unseen", "flushed"):
                unseen += 1
        elif f[1] == "device":
            device.append((t, int(f[3]), int(f[5]), int(f[7]), int(f[9])))
    return shown, device, unseen


def beep_onsets(pcm_path, channels, rate):
    """Disk positions (device samples) of the beeps: the first loud sample after 0.3 s of quiet."""
    data = array("h")
    with open(pcm_path, "rb") as f:
        data.frombytes(f.read())
    need = int(0.3 * rate)
    onsets, quiet = [], need
    for i in range(0, len(data) // channels):
        if abs(data[i * channels]) > 16000:
            if quiet >= need:
                onsets.append(i)
            quiet = 0
        else:
            quiet += 1
    return onsets


def heard(device, position):
    """(time heard, PCM sample index) of a device sample position, from the device callbacks."""
    at = 0
    for t, pcm_before, pcm, samples, rate in device:
        if position < at + samples:
            offset = position - at
            return t + offset / rate, (pcm_before + offset) if offset < pcm else None
        at += samples
    return None, None


def measure(play, path, film, delays, reference):
    work = tempfile.mkdtemp(prefix="corvimo-av-")
    pcm, trace = os.path.join(work, "device.pcm"), os.path.join(work, "trace.txt")
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=pcm)
    _, _, report = run_timed([play, "--report", "--trace", trace, path], env)
    r = key_values(report)
    shown, device, unseen = parse_trace(trace)
    fps, flash = film["fps"], film["flash_frames"]
    period = flash / fps
    rows = []
    for m, onset in enumerate(beep_onsets(pcm, film["channels"], film["rate"])):
        k = film["first_beep"] + m
        t_heard, pcm_index = heard(device, onset)
        rows.append((k, t_heard, pcm_index))
    # The codec's delay: the beeps' place in the decoded sound against the film's.
    own = [p / film["rate"] - k * period for k, _, p in rows if p is not None]
    if film["first_beep"] == 0 and film.get("starts_with_picture", True) and own:
        delays[reference] = statistics.median(own)
    delay = delays.get(reference, 0.0)
    offsets = [(t - shown[k * flash] - delay) * 1000 for k, t, _ in rows
               if t is not None and k * flash in shown]
    frames = sorted(shown)
    gaps = [abs((shown[b] - shown[a]) - 1 / fps) * 1000 for a, b in zip(frames, frames[1:]) if b == a + 1]
    shutil.rmtree(work, ignore_errors=True)
    return {
        "beeps": len(offsets),
        "median": statistics.median(offsets) if offsets else float("nan"),
        "p01": percentile(offsets, 0.01) if offsets else float("nan"),
        "p99": percentile(offsets, 0.99) if offsets else float("nan"),
        "gap_p99": percentile(gaps, 0.99) if gaps else float("nan"),
        "skipped": unseen,
        "shown": len(shown),
        "frames": r.get("frames_decoded", "?"),
        "delay_ms": delay * 1000,
        "end": r.get("end_reason", "?"),
    }


def cpu_figures(play, sample):
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.devnull)
    wall, cpu, _ = run_timed([play, sample], env)
    playing = cpu / wall * 100
    script = "play; wait 1500; pause; wait {}; stop; quit"
    long_wall, long_cpu, _ = run_timed([play, "--script", script.format(6000), sample], env)
    short_wall, short_cpu, _ = run_timed([play, "--script", script.format(1000), sample], env)
    paused = (long_cpu - short_cpu) / (long_wall - short_wall) * 100
    ffplay = None
    if subprocess.run(["sh", "-c", "command -v ffplay"], stdout=subprocess.DEVNULL).returncode == 0:
        fenv = dict(env, SDL_VIDEODRIVER="dummy")
        fwall, fcpu, _ = run_timed(["ffplay", "-autoexit", "-v", "quiet", sample], fenv)
        ffplay = fcpu / fwall * 100
    return playing, paused, ffplay, wall


def window_figures(play, sample):
    """The window's CPU playing and paused, under Xvfb; None where there is no xvfb-run."""
    window_cpu = os.path.join(os.path.dirname(play), "window_cpu")
    if not os.path.exists(window_cpu) or subprocess.run(
            ["sh", "-c", "command -v xvfb-run"], stdout=subprocess.DEVNULL).returncode != 0:
        return None
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.devnull, QT_QPA_PLATFORM="xcb")
    out = subprocess.run(["xvfb-run", "-a", window_cpu, sample], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=False).stdout.decode()
    v = key_values(out)
    if "window_playing_percent" not in v:
        return None
    return float(v["window_playing_percent"]), float(v["window_paused_percent"])


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--play", required=True)
    a.add_argument("--films", default=os.path.join(HERE, "av-films"))
    a.add_argument("--sample", default=os.path.join(HERE, "..", "samples", "corvimo-demo.avi"))
    args = a.parse_args()
    subprocess.run([os.path.join(HERE, "make-av-films.py"), args.films], check=True)
    films = json.load(open(os.path.join(args.films, "films.json")))
    shifted = {"late_500", "early_500"}
    delays = {}
    print("| film | beeps | A/V median ms | A/V 1st pct ms | A/V 99th pct ms | frame gap error "
          "99th pct ms | frames skipped | codec delay ms | bars |")
    print("|---|---|---|---|---|---|---|---|---|")
    failed = 0
    # Films whose sound starts with their picture first, so their delays are known.
    for name in sorted(films, key=lambda n: n in shifted):
        film = dict(films[name], starts_with_picture=name not in shifted)
        reference = "cbr_25" if name in shifted or name in ("short_audio", "pal_720x576") else name
        m = measure(args.play, os.path.join(args.films, name + ".avi"), film, delays, reference)
        ok = (m["beeps"] > 0 and -15 <= m["p01"] and m["p99"] <= 45 and abs(m["median"]) <= 10
              and m["gap_p99"] <= 5 and m["skipped"] == 0)
        failed += not ok
        print(f"| {name} | {m['beeps']} | {m['median']:.1f} | {m['p01']:.1f} | {m['p99']:.1f} | "
              f"{m['gap_p99']:.1f} | {m['skipped']} | {m['delay_ms']:.1f} | "
              f"{'met' if ok else 'MISSED'} |")
    playing, paused, ffplay, wall = cpu_figures(args.play, args.sample)
    print()
    print(f"CPU, the sample ({wall:.1f} s): corvimo-play playing {playing:.2f} % of a core "
          f"(bar 3 %), paused {paused:.2f} % (bar 0.5 %)" +
          (f"; ffplay playing {ffplay:.2f} %" if ffplay is not None else "; no ffplay here"))
    failed += playing > 3 or paused > 0.5
    window = window_figures(args.play, args.sample)
    if window:
        print(f"CPU, the window under Xvfb: playing {window[0]:.2f} %, paused {window[1]:.2f} %")
        failed += window[0] > 3 or window[1] > 0.5
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
