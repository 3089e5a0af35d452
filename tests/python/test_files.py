"""lorimel.read, write and convert against lorimel-cli."""
import os

import numpy as np
import pytest

import lorimel
from conftest import fingerprint, read_pgm


@pytest.mark.parametrize("output,options,flags", [
    ("out.wsq", {"bitrate": 2.25, "ppi": 1000, "comment": "x"}, ["--bitrate", "2.25", "--ppi", "1000", "--comment", "x"]),
    ("out.png", {}, []),
    ("out.tif", {"ppi": 600}, ["--ppi", "600"]),
    ("out.jp2", {}, []),
    ("out.bin", {"type": 14}, ["--type", "14"]),
    ("out.dat", {"type": "pgm"}, ["--type", "pgm"]),
])
def test_convert_writes_the_bytes_the_cli_writes(tmp_path, cli, pgm, output, options, flags):
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    ours.mkdir()
    theirs.mkdir()
    # Through WSQ first, so its bitrate, resolution and comment are carried on.
    wsq = tmp_path / "card.wsq"
    cli("convert", pgm, wsq, "--ppi", "700", "--comment", "kept")
    lorimel.convert(wsq, ours / output, **options)
    cli("convert", wsq, theirs / output, *flags)
    for name in os.listdir(theirs):
        assert (ours / name).read_bytes() == (theirs / name).read_bytes(), name
    assert sorted(os.listdir(ours)) == sorted(os.listdir(theirs))


def test_read_gives_the_pixels_and_facts(tmp_path, cli, pgm):
    wsq = tmp_path / "card.wsq"
    cli("convert", pgm, wsq, "--ppi", "1000", "--comment", "right index", "--bitrate", "1.5")
    cli("convert", wsq, tmp_path / "back.pgm")
    picture = lorimel.read(wsq)
    np.testing.assert_array_equal(picture.pixels, read_pgm(tmp_path / "back.pgm"))
    assert (picture.ppi, picture.comment, picture.bitrate, picture.format) == (1000, "right index", 1.5, "WSQ")
    # The same from bytes, and as NumPy sees it.
    from_bytes = lorimel.read(wsq.read_bytes())
    np.testing.assert_array_equal(np.asarray(from_bytes), picture.pixels)
    png = tmp_path / "card.png"
    cli("convert", wsq, png)
    assert lorimel.read(png.read_bytes(), format="png").format == "PNG"
    plain = lorimel.read(pgm)
    assert (plain.ppi, plain.comment, plain.bitrate, plain.format) == (None, None, None, "PGM")


def test_read_colour_and_gray(tmp_path):
    rgb = np.stack([fingerprint(seed=s) for s in (1, 2, 3)], axis=2)
    for name in ("c.png", "c.ppm", "c.tga"):
        lorimel.write(tmp_path / name, rgb)
        np.testing.assert_array_equal(lorimel.read(tmp_path / name).pixels, rgb)
    gray = fingerprint()
    for name in ("g.png", "g.pgm", "g.bmp"):
        lorimel.write(tmp_path / name, gray)
        np.testing.assert_array_equal(lorimel.read(tmp_path / name).pixels, gray)


def test_write_keeps_a_pictures_facts_and_takes_options(tmp_path, cli):
    picture = lorimel.wsq.decode(lorimel.wsq.encode(fingerprint(), bitrate=1.5, ppi=1000, comment="kept"))
    lorimel.write(tmp_path / "a.wsq", picture)
    a = lorimel.read(tmp_path / "a.wsq")
    assert (a.ppi, a.comment, a.bitrate) == (1000, "kept", 1.5)
    lorimel.write(tmp_path / "b.wsq", picture, ppi=600, comment="new", bitrate=0.75)
    info = cli("info", tmp_path / "b.wsq").stdout
    assert "ppi: 600\ncomment: new\n" in info
    lorimel.write(tmp_path / "c.png", picture.pixels, ppi=800)
    assert lorimel.read(tmp_path / "c.png").ppi == 800


def test_a_failed_write_leaves_the_old_file_and_nothing_else(tmp_path):
    target = tmp_path / "keep.wsq"
    target.write_bytes(b"old")
    with pytest.raises(lorimel.WriteError) as caught:
        lorimel.write(target, np.zeros((1, 0), np.uint8))
    assert caught.value.path == str(target)
    assert target.read_bytes() == b"old" and os.listdir(tmp_path) == ["keep.wsq"]
    with pytest.raises(lorimel.WriteError, match="cannot create"):
        lorimel.write(tmp_path / "no" / "such" / "folder.wsq", fingerprint())


@pytest.mark.parametrize("name,data,error,reason", [
    ("missing.wsq", None, lorimel.ReadError, "cannot open: No such file or directory"),
    ("garbage.wsq", b"not a picture at all", lorimel.FormatError, "not a WSQ file, or its header is malformed"),
    ("empty.wsq", b"", lorimel.FormatError, "not a WSQ file, or its header is malformed"),
    ("short.wsq", "half", lorimel.TruncatedError, "truncated or malformed WSQ data (decoder status -39)"),
    ("short.pgm", b"P5\n200 240\n255\n" + bytes(1000), lorimel.FormatError, "not a PGM file, or its header is malformed"),
    ("big.pgm", b"P5\n20000 20000\n255\n", lorimel.LimitError,
     "the image is 20000 x 20000 pixels (400.0 Mpixel), above the limit of 128 Mpixel"),
    ("noext", b"P5\n1 1\n255\n\0", lorimel.FormatError, "the file name has no extension to tell its format"),
], ids=lambda v: v if isinstance(v, str) else None)
def test_errors_carry_the_cli_reason(tmp_path, cli, name, data, error, reason):
    path = tmp_path / name
    if data == "half":
        whole = lorimel.wsq.encode(fingerprint())
        data = whole[:len(whole) // 2]
    if data is not None:
        path.write_bytes(data)
    with pytest.raises(error) as caught:
        lorimel.read(path)
    assert type(caught.value) is error
    assert caught.value.reason == reason and caught.value.path == str(path)
    assert str(caught.value) == f"{path}: {reason}"
    # The command-line tool gives the same reason (with its own diagnostic line after it).
    printed = cli("convert", path, tmp_path / "out.png", check=False).stderr
    assert printed.startswith(f"lorimel-cli: {path}: {reason}")
    with pytest.raises(error):
        lorimel.convert(path, tmp_path / "out.png")


def test_the_pixel_limit_moves(tmp_path, pgm):
    with pytest.raises(lorimel.LimitError):
        lorimel.read(pgm, max_pixels=1000)
    with pytest.raises(lorimel.LimitError):
        lorimel.convert(pgm, tmp_path / "x.wsq", max_pixels=1000)
    assert lorimel.read(pgm, max_pixels=48000).pixels.shape == (240, 200)
    assert not (tmp_path / "x.wsq").exists()


@pytest.mark.parametrize("target,options,message", [
    ("x.gif", {}, "GIF files can be read but not written"),
    ("x.bin", {}, "a .bin output needs type=13"),
    ("x.xyz", {}, "cannot tell the save type"),
    ("x.wsq", {"type": 15}, "no save type 15"),
    ("x.wsq", {"bitrate": 0}, "bitrate must be above 0"),
])
def test_usage_mistakes_raise_value_error(tmp_path, pgm, target, options, message):
    with pytest.raises(ValueError, match=message):
        lorimel.convert(pgm, tmp_path / target, **options)
