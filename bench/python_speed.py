#!/usr/bin/env python3
"""Speed of the Python package against the codec called directly, threads,
and convert_tree on one and two Dask worker processes, one file and eight files a task.

Usage: PYTHONPATH=build/python python3 bench/python_speed.py --build build --samples DIR

DIR holds fingerprint_800x750.pgm and fingerprint_1600x1500.pgm (the samples
every speed figure is quoted on). Prints one line per figure.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import threading
import time

import numpy as np

import lorimel
import lorimel.distributed


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, w, h, maxval = data.split(maxsplit=4)[:4]
    assert magic == b"P5" and maxval == b"255"
    w, h = int(w), int(h)
    return np.frombuffer(data[-w * h:], np.uint8).reshape(h, w)


def median_time(fn, n, clock=time.perf_counter):
    times = []
    for _ in range(n):
        t0 = clock()
        fn()
        times.append(clock() - t0)
    return statistics.median(times)


def codec(build, sample, n):
    direct = json.loads(subprocess.run([os.path.join(build, "bench", "bench_wsq_direct"), sample, "0.75", str(n)],
                                       check=True, capture_output=True, text=True).stdout)
    pixels = read_pgm(sample)
    data = lorimel.wsq.encode(pixels)
    assert len(data) == direct["bytes"]
    for clock, key in ((time.perf_counter, "s"), (time.process_time, "cpu_s")):
        enc = median_time(lambda: lorimel.wsq.encode(pixels), n, clock)
        dec = median_time(lambda: lorimel.wsq.decode(data), n, clock)
        for what, ours, theirs in (("encode", enc, direct["encode_" + key]), ("decode", dec, direct["decode_" + key])):
            print(f"wsq.{what} {pixels.shape[1]}x{pixels.shape[0]} ({'wall' if key == 's' else 'processor'} time): "
                  f"python {ours * 1e3:.1f} ms, C++ direct {theirs * 1e3:.1f} ms, python/C++ {ours / theirs:.3f}")


def threads(sample, per_thread):
    pixels = read_pgm(sample)
    lorimel.wsq.encode(pixels)

    def work():
        for _ in range(per_thread):
            lorimel.wsq.encode(pixels)

    def run(count):
        pool = [threading.Thread(target=work) for _ in range(count)]
        t0 = time.perf_counter()
        for t in pool:
            t.start()
        for t in pool:
            t.join()
        return count * per_thread / (time.perf_counter() - t0)

    one, two = run(1), run(2)
    print(f"threads encoding {pixels.shape[1]}x{pixels.shape[0]}: 1 thread {one:.1f}/s, "
          f"2 threads {two:.1f}/s, ratio {two / one:.2f}")


def cluster(sample, files):
    from distributed import Client, LocalCluster

    root = tempfile.mkdtemp(prefix="lorimel-bench-")
    try:
        source = os.path.join(root, "in")
        os.makedirs(source)
        for i in range(files):
            shutil.copyfile(sample, os.path.join(source, f"card{i:04d}.pgm"))
        warm = os.path.join(root, "warm")
        os.makedirs(warm)
        shutil.copyfile(sample, os.path.join(warm, "w.pgm"))

        t0 = time.perf_counter()
        for i in range(files):
            lorimel.convert(os.path.join(source, f"card{i:04d}.pgm"), os.path.join(root, "loop.wsq"))
        loop = time.perf_counter() - t0
        print(f"lorimel.convert in one process: {files} files in {loop:.2f} s ({loop / files * 1e3:.1f} ms/file)")

        for per_task in (1, 8):
            results = {}
            for workers in (1, 2):
                with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as c, Client(c) as client:
                    # Workers import the package before the clock starts.
                    lorimel.distributed.convert_tree(client, warm, os.path.join(root, "warm-out"), "pgm", "wsq")
                    out = os.path.join(root, f"out{workers}-{per_task}")
                    t0 = time.perf_counter()
                    summary = lorimel.distributed.convert_tree(client, source, out, "pgm", "wsq",
                                                               files_per_task=per_task)
                    results[workers] = time.perf_counter() - t0
                    assert summary.converted == files and not summary.failed
            print(f"convert_tree, files_per_task={per_task}: 1 worker {results[1]:.2f} s "
                  f"({files / results[1]:.1f} files/s), 2 workers {results[2]:.2f} s "
                  f"({files / results[2]:.1f} files/s)")
            print(f"convert_tree, files_per_task={per_task}: 2 workers / 1 worker throughput: "
                  f"{results[1] / results[2]:.2f}")
            print(f"convert_tree, files_per_task={per_task}: cluster overhead per file "
                  f"(1 worker against the in-process loop): {(results[1] - loop) / files * 1e3:.1f} ms")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--samples", default=os.environ.get("LORIMEL_SAMPLES", ""))
    parser.add_argument("--repeats", type=int, default=15)
    parser.add_argument("--files", type=int, default=200)
    args = parser.parse_args()
    large = os.path.join(args.samples, "fingerprint_1600x1500.pgm")
    small = os.path.join(args.samples, "fingerprint_800x750.pgm")
    codec(args.build, large, args.repeats)
    threads(small, 20)
    cluster(small, args.files)


if __name__ == "__main__":
    main()
