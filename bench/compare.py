#!/usr/bin/env python3
"""Corvimo's decoder against ffmpeg's, one core each, on the benchmark films.

Usage: compare.py [--runs N] [--decode PATH] [FILM.avi ...]

For each film (default: every bench/streams/*.avi, made by make-streams.sh when missing) it runs,
in alternation, N times each (default 5):
  ours    corvimo-decode --bench FILE              ffmpeg -threads 1 -i FILE -an -f null -
  ours    corvimo-decode --bench --mode 5 FILE     ffmpeg ... -an -pix_fmt rgb565le -f null -
  ours    corvimo-decode --bench --mode 5 --clean FILE  (filtered, BT.601)
and prints the median whole-process wall time of each, the ratios ours / ffmpeg (Clean Video
against our own decode + RGB565 and against ffmpeg's), and the median peak resident memory of the
decode-only runs.
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(command):
    """Whole-process wall time in seconds and peak resident memory in KiB of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if process.returncode != 0:
        sys.exit(f"compare: {' '.join(command)} failed ({process.returncode}): "
                 f"{errors.strip()}")
    return seconds, usage.ru_maxrss


def commands(decode, film):
    ffmpeg = ["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", film, "-an"]
    return {
        "ours": [decode, "--bench", film],
        "ffmpeg": ffmpeg + ["-f", "null", "-"],
        "ours_rgb": [decode, "--bench", "--mode", "5", film],
        "ffmpeg_rgb": ffmpeg + ["-pix_fmt", "rgb565le", "-f", "null", "-"],
        "ours_clean": [decode, "--bench", "--mode", "5", "--clean", film],
    }


def measure(decode, film, runs):
    jobs = commands(decode, film)
    times = {name: [] for name in jobs}
    memory = {name: [] for name in jobs}
    for _ in range(runs):
        for name, command in jobs.items():
            seconds, peak = run(command)
            times[name].append(seconds)
            memory[name].append(peak)
    return ({name: statistics.median(v) for name, v in times.items()},
            {name: statistics.median(v) for name, v in memory.items()})


def processor():
    """The processor's model name and how many cores the system offers."""
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} cores"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    release = os.path.join(HERE, "..", "build", "release", "bin", "corvimo-decode")
    parser.add_argument("--decode", default=release)
    parser.add_argument("films", nargs="*")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if not os.access(args.decode, os.X_OK):
        sys.exit(f"compare: no corvimo-decode at {args.decode} (build it, or give --decode)")
    films = args.films
    if not films:
        subprocess.run([os.path.join(HERE, "make-streams.sh")], check=True,
                       stdout=subprocess.DEVNULL)
        films = sorted(glob.glob(os.path.join(HERE, "streams", "*.avi")))

    header = ("| film | decode: ours ms | ffmpeg ms | ours/ffmpeg "
              "| decode + RGB565: ours ms | ffmpeg ms | ours/ffmpeg "
              "| Clean Video ms | /ours RGB565 | /ffmpeg RGB565 "
              "| peak memory (decode): ours MiB | ffmpeg MiB |")
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for film in films:
        t, m = measure(args.decode, film, args.runs)
        cells = [os.path.splitext(os.path.basename(film))[0]]
        for ours, theirs in (("ours", "ffmpeg"), ("ours_rgb", "ffmpeg_rgb")):
            cells += [f"{t[ours] * 1000:.0f}", f"{t[theirs] * 1000:.0f}",
                      f"{t[ours] / t[theirs]:.2f}"]
        cells += [f"{t['ours_clean'] * 1000:.0f}", f"{t['ours_clean'] / t['ours_rgb']:.2f}",
                  f"{t['ours_clean'] / t['ffmpeg_rgb']:.2f}"]
        cells += [f"{m['ours'] / 1024:.1f}", f"{m['ffmpeg'] / 1024:.1f}"]
        print("| " + " | ".join(cells) + " |", flush=True)
    print(f"\n{processor()}; one thread each; {args.runs} runs of each command, in alternation; "
          "medians of whole-process wall time and of peak resident memory.")


if __name__ == "__main__":
    main()
