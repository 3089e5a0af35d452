"""lorimel.pillow: WSQ in Pillow."""
import io

import numpy as np
import pytest
from PIL import Image, PngImagePlugin

import lorimel
import lorimel.pillow  # noqa: F401  (registers WSQ)
from conftest import fingerprint


@pytest.fixture
def wsq_file(tmp_path):
    path = tmp_path / "card.wsq"
    path.write_bytes(lorimel.wsq.encode(fingerprint(), bitrate=1.5, ppi=1000, comment="left thumb"))
    return path


def test_open_gives_gray_with_dpi_and_comment(wsq_file):
    with Image.open(wsq_file) as img:
        assert (img.format, img.mode, img.size) == ("WSQ", "L", (200, 240))
        assert img.info["dpi"] == (1000, 1000) and img.info["comment"] == "left thumb"
        np.testing.assert_array_equal(np.asarray(img), lorimel.read(wsq_file).pixels)


@pytest.mark.parametrize("options,expected", [
    ({"bitrate": 2.25, "ppi": 1000, "comment": "rolled"}, (1000, "rolled", 2.25)),
    ({"dpi": (600, 600)}, (600, "left thumb", 1.5)),
    ({}, (1000, "left thumb", 1.5)),
])
def test_save_takes_options_and_keeps_the_pictures_own(tmp_path, wsq_file, options, expected):
    out = tmp_path / "out.wsq"
    with Image.open(wsq_file) as img:
        img.save(out, **options)
    picture = lorimel.read(out)
    assert (picture.ppi, picture.comment, picture.bitrate) == expected
    pixels = lorimel.read(wsq_file).pixels
    rate, ppi, comment = expected[2], expected[0], expected[1]
    assert out.read_bytes() == lorimel.wsq.encode(pixels, bitrate=rate, ppi=ppi, comment=comment)


def test_save_to_a_file_object_and_colour_becomes_gray():
    rgb = Image.fromarray(np.stack([fingerprint(seed=s) for s in (1, 2, 3)], axis=2), "RGB")
    buffer = io.BytesIO()
    rgb.save(buffer, "WSQ", bitrate=0.75)
    buffer.seek(0)
    with Image.open(buffer) as img:
        assert img.mode == "L" and img.info["dpi"] == (500, 500)
        expected = lorimel.wsq.decode(lorimel.wsq.encode(np.asarray(rgb.convert("L")))).pixels
        np.testing.assert_array_equal(np.asarray(img), expected)


def test_pillows_formats_stay_pillows(tmp_path):
    Image.fromarray(fingerprint()).save(tmp_path / "a.png")
    with Image.open(tmp_path / "a.png") as img:
        assert isinstance(img, PngImagePlugin.PngImageFile)
    assert Image.registered_extensions()[".wsq"] == "WSQ"


def test_broken_wsq_raises_lorimels_error(tmp_path):
    data = lorimel.wsq.encode(fingerprint())
    (tmp_path / "short.wsq").write_bytes(data[:len(data) // 2])
    with pytest.raises(lorimel.TruncatedError):
        Image.open(tmp_path / "short.wsq")
