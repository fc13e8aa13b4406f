#!/usr/bin/env python3
"""Corvimo's decoder against ffmpeg's on the benchmark films.

Usage: compare.py [--runs N] [--passes P] [--threads T] [--decode PATH] [--clean] [FILM.avi ...]

For each film (default: every bench/streams/*.avi, made by make-streams.sh when missing) it runs,
in alternation, N times each (default 5), decode only and decode + RGB565:
  ours           corvimo-decode --bench [--mode 5] [--repeat P] [--threads T] FILE
  ffmpeg 1 core  ffmpeg -threads 1 -filter_threads 1 [-stream_loop P-1] -i FILE -an
                 [-pix_fmt rgb565le] -f null -
  ffmpeg threads the same without -threads 1 -filter_threads 1
once as a single run (one pass over the film, start-up included) and once in the steady state
(P passes in one process, default 8, so that ffmpeg's start-up of a tenth of a second is spread
out). It prints medians of whole-process wall time and CPU time (user + system) (with --fastest
the least of the runs, which others' work on a shared machine disturbs least), the ratios
ours / ffmpeg, and the median peak resident memory. With --clean our decoder shows the pictures
as Clean Video does (corvimo-decode --clean: filtered, in BT.601 colour) against ffmpeg's plain
decode, and its decode + RGB565 is also run without --clean: the last columns give that time and
the cost of Clean Video, the ratio of the CPU times with and without it.
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CLEAN = False   # --clean
THREADS = 1     # --threads: our threads for a VOP's video packets
FASTEST = False  # --fastest: the least time of the runs, not the median


def run(command):
    """Whole-process wall time and CPU time in seconds, and peak resident memory in KiB, of one
    run."""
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
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def commands(decode, film, passes, rgb):
    """ours, ffmpeg on one core and ffmpeg with its own threads, passes passes over the film."""
    ours = [decode, "--bench", "--repeat", str(passes)] + (["--mode", "5"] if rgb else [])
    ours += (["--clean"] if CLEAN else []) + (["--threads", str(THREADS)] if THREADS > 1 else [])
    ours += [film]
    loop = ["-stream_loop", str(passes - 1)] if passes > 1 else []
    tail = ["-an"] + (["-pix_fmt", "rgb565le"] if rgb else []) + ["-f", "null", "-"]
    ffmpeg = ["ffmpeg", "-nostdin", "-v", "error"]
    jobs = {
        "ours": ours,
        "ffmpeg1": ffmpeg + ["-threads", "1", "-filter_threads", "1"] + loop + ["-i", film] + tail,
        "ffmpegN": ffmpeg + loop + ["-i", film] + tail,
    }
    if CLEAN and rgb:
        jobs["plain"] = [word for word in ours if word != "--clean"]
    return jobs


def measure(decode, film, runs, passes):
    """Medians of (wall, cpu, memory) of every command, keyed (passes, rgb, name); with --fastest
    the least wall and CPU time of the runs."""
    jobs = {}
    for p in sorted({1, passes}):
        for rgb in (False, True):
            for name, command in commands(decode, film, p, rgb).items():
                jobs[(p, rgb, name)] = command
    samples = {key: [] for key in jobs}
    for _ in range(runs):
        for key, command in jobs.items():
            samples[key].append(run(command))
    pick = min if FASTEST else statistics.median
    return {key: (pick(s[0] for s in v), pick(s[1] for s in v), statistics.median(s[2] for s in v))
            for key, v in samples.items()}


def table(results, films, passes, title):
    header = ("| film | decode: ours ms (CPU) | ffmpeg 1 core ms | ours/ffmpeg "
              "| ffmpeg threads ms (CPU) | ours/threads | decode + RGB565: ours ms (CPU) "
              "| ffmpeg 1 core ms | ours/ffmpeg | ffmpeg threads ms (CPU) | ours/threads "
              "| peak memory: ours MiB | ffmpeg 1 core MiB |")
    if CLEAN:
        header += " without Clean Video: ours ms (CPU) | Clean Video CPU / without |"
    print(f"\n{title}\n")
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for film in films:
        r = results[film]
        cells = [os.path.splitext(os.path.basename(film))[0]]
        for rgb in (False, True):
            ours, one, many = (r[(passes, rgb, n)] for n in ("ours", "ffmpeg1", "ffmpegN"))
            cells += [f"{ours[0] * 1000:.0f} ({ours[1] * 1000:.0f})", f"{one[0] * 1000:.0f}",
                      f"{ours[0] / one[0]:.2f}", f"{many[0] * 1000:.0f} ({many[1] * 1000:.0f})",
                      f"{ours[0] / many[0]:.2f}"]
        cells += [f"{r[(passes, False, 'ours')][2] / 1024:.1f}",
                  f"{r[(passes, False, 'ffmpeg1')][2] / 1024:.1f}"]
        if CLEAN:
            clean, plain = r[(passes, True, "ours")], r[(passes, True, "plain")]
            cells += [f"{plain[0] * 1000:.0f} ({plain[1] * 1000:.0f})",
                      f"{clean[1] / plain[1]:.2f}"]
        print("| " + " | ".join(cells) + " |", flush=True)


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
    parser.add_argument("--passes", type=int, default=8)
    release = os.path.join(HERE, "..", "build", "release", "bin", "corvimo-decode")
    parser.add_argument("--decode", default=release)
    parser.add_argument("--clean", action="store_true")
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--fastest", action="store_true",
                        help="the fastest run of each command instead of the median: on a "
                        "shared machine, the one others disturbed least")
    parser.add_argument("films", nargs="*")
    args = parser.parse_args()
    global CLEAN, THREADS, FASTEST
    CLEAN = args.clean
    THREADS = args.threads
    FASTEST = args.fastest
    if args.runs < 1 or args.passes < 1:
        parser.error("--runs and --passes must be at least 1")
    if not os.access(args.decode, os.X_OK):
        sys.exit(f"compare: no corvimo-decode at {args.decode} (build it, or give --decode)")
    films = args.films
    if not films:
        subprocess.run([os.path.join(HERE, "make-streams.sh")], check=True,
                       stdout=subprocess.DEVNULL)
        films = sorted(glob.glob(os.path.join(HERE, "streams", "*.avi")))
    results = {film: measure(args.decode, film, args.runs, args.passes) for film in films}
    table(results, films, args.passes,
          f"Steady state: {args.passes} passes over each film in one process")
    table(results, films, 1, "Single run: one pass over each film, start-up included")
    times = "the fastest" if FASTEST else "medians of"
    print(f"\n{processor()}; {args.runs} runs of each command, in alternation; {times} "
          "whole-process wall time and CPU time (user + system), the median peak resident memory.")


if __name__ == "__main__":
    main()
