import os
import subprocess

import numpy as np
import pytest


def fingerprint(height=240, width=200, seed=1):
    """A fingerprint-like 8-bit picture: curved ridges, a little noise."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    r = np.hypot(x - width * 0.45, y - height * 0.55)
    ridges = 128 + 90 * np.sin(r / 3.1 + 0.3 * np.sin(x / 17.0))
    noise = np.random.default_rng(seed).normal(0, 12, size=(height, width))
    return np.clip(ridges + noise, 0, 255).astype(np.uint8)


def write_pgm(path, pixels):
    h, w = pixels.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h) + pixels.tobytes())


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    # Header fields, skipping "#" comments, then the raster after one blank.
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P5" and fields[3] == b"255"
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(data, np.uint8, w * h, at + 1).reshape(h, w)


@pytest.fixture
def cli():
    path = os.environ.get("LORIMEL_CLI")
    if not path:
        pytest.fail("LORIMEL_CLI is not set (run the tests through ctest)")

    def run(*args, check=True):
        return subprocess.run([path, *map(str, args)], check=check, capture_output=True, text=True)

    run.path = path
    return run


@pytest.fixture
def pgm(tmp_path):
    path = tmp_path / "card.pgm"
    write_pgm(path, fingerprint())
    return path
