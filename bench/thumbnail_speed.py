#!/usr/bin/env python3
"""Thumbnail of a 1600 x 1500 WSQ print at 256 pixels, whole process: the
thumbnailer's processor time against a full decode's (`lorimel-cli convert`
of the same file to PGM; goal: at most 1/3) and its wall-clock time (goal:
at most 40 ms), for the build under test and, side by side, an earlier one.

Usage: bench/thumbnail_speed.py --samples DIR [--build build] [--before OTHER_BUILD] [--rounds N]

The print is the 800 x 750 sample of DIR scaled to 1600 x 1500 with
ImageMagick and encoded by the build's lorimel-cli (bitrate 0.75), in a
temporary folder. Each build's thumbnailer and full decode run N times,
interleaved; the median processor time (user + system, from the kernel's
accounting of the child) and the median and fastest wall-clock times are
printed. With bench_wsq_preview built, the codec's own share follows: the
full decode against the preview inside one process.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(cmd):
    """Processor and wall-clock seconds of one run of cmd."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall


def tools(build):
    thumb = os.path.join(build, "thumbnailer", "lorimel-thumbnailer")
    cli = os.path.join(build, "cli", "lorimel-cli")
    for path in (thumb, cli):
        if not os.access(path, os.X_OK):
            sys.exit(f"no {path}: build lorimel-thumbnailer and lorimel-cli first")
    return thumb, cli


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--samples", default=os.environ.get("LORIMEL_SAMPLES"), required=False)
    parser.add_argument("--build", default="build")
    parser.add_argument("--before", help="an earlier build tree to compare with")
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("--size", type=int, default=256)
    args = parser.parse_args()
    if not args.samples:
        sys.exit("name the samples folder with --samples DIR or LORIMEL_SAMPLES")
    sample = os.path.join(args.samples, "fingerprint_800x750.pgm")
    if not os.path.exists(sample):
        sys.exit(f"no {sample}")
    magick = shutil.which("magick") or shutil.which("convert")
    if magick is None:
        sys.exit("ImageMagick (convert) is needed to make the 1600 x 1500 picture")

    builds = [("after", args.build)] + ([("before", args.before)] if args.before else [])
    runs = {name: tools(path) for name, path in builds}
    with tempfile.TemporaryDirectory(prefix="lorimel-thumb-bench.") as work:
        pgm = os.path.join(work, "print.pgm")
        wsq = os.path.join(work, "print.wsq")
        subprocess.run([magick, sample, "-filter", "Triangle", "-resize", "1600x1500!", "-depth", "8",
                        pgm], check=True)
        subprocess.run([runs["after"][1], "convert", pgm, wsq], check=True, stdout=subprocess.DEVNULL)
        out_png = os.path.join(work, "thumb.png")
        out_pgm = os.path.join(work, "full.pgm")
        figures = {name: {"thumb": [], "full": []} for name, _ in builds}
        for _ in range(args.rounds):
            for name, _ in builds:
                thumb, cli = runs[name]
                figures[name]["thumb"].append(run([thumb, "-s", str(args.size), wsq, out_png]))
                figures[name]["full"].append(run([cli, "convert", wsq, out_pgm]))

        print(f"1600 x 1500 WSQ ({os.path.getsize(wsq)} bytes), thumbnail at {args.size} px, "
              f"{args.rounds} rounds, whole process:")
        for name, path in builds:
            t = figures[name]["thumb"]
            f = figures[name]["full"]
            t_cpu = statistics.median(c for c, _ in t) * 1e3
            f_cpu = statistics.median(c for c, _ in f) * 1e3
            t_wall = statistics.median(w for _, w in t) * 1e3
            t_best = min(w for _, w in t) * 1e3
            print(f"  {name:6} ({path}): thumbnailer {t_cpu:.1f} ms CPU, full decode (lorimel-cli convert) "
                  f"{f_cpu:.1f} ms CPU, ratio {t_cpu / f_cpu:.2f} (goal <= 0.33); "
                  f"thumbnailer wall {t_wall:.1f} ms median, {t_best:.1f} ms fastest (goal <= 40)")

        for name, path in builds:
            codec = os.path.join(path, "bench", "bench_wsq_preview")
            if os.access(codec, os.X_OK):
                line = subprocess.run([codec, wsq, str(args.size)], check=True, capture_output=True,
                                      text=True).stdout.strip()
                print(f"  {name:6} {line}")


if __name__ == "__main__":
    main()
