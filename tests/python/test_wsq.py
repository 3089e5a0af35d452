"""lorimel.wsq on bytes in memory against lorimel-cli's files."""
import threading

import numpy as np
import pytest

import lorimel
from conftest import fingerprint, read_pgm, write_pgm

OPTIONS = [
    ({}, []),
    ({"bitrate": 2.25, "ppi": 1000, "comment": "scanned by station 7"},
     ["--bitrate", "2.25", "--ppi", "1000", "--comment", "scanned by station 7"]),
    ({"bitrate": 0.5, "ppi": -1}, ["--bitrate", "0.5", "--ppi", "-1"]),
]


@pytest.mark.parametrize("options,flags", OPTIONS)
def test_encode_gives_the_bytes_convert_writes(tmp_path, cli, pgm, options, flags):
    out = tmp_path / "card.wsq"
    cli("convert", pgm, out, *flags)
    assert lorimel.wsq.encode(read_pgm(pgm), **options) == out.read_bytes()


def test_decode_gives_the_pixels_convert_writes(tmp_path, cli, pgm):
    wsq, back = tmp_path / "card.wsq", tmp_path / "back.pgm"
    cli("convert", pgm, wsq, "--ppi", "1000", "--comment", "left thumb")
    cli("convert", wsq, back)
    picture = lorimel.wsq.decode(wsq.read_bytes())
    assert picture.pixels.dtype == np.uint8 and picture.pixels.shape == (240, 200)
    np.testing.assert_array_equal(picture.pixels, read_pgm(back))
    assert (picture.ppi, picture.comment, picture.bitrate, picture.format) == (1000, "left thumb", 0.75, "WSQ")


def test_decode_hands_over_the_decoders_buffer_and_encode_reads_in_place():
    data = lorimel.wsq.encode(fingerprint())
    pixels = lorimel.wsq.decode(data).pixels
    # The array wraps the decoder's buffer instead of owning a copy.
    assert not pixels.flags.owndata and pixels.base is not None
    # A strided view is encoded as its contiguous copy would be.
    wide = np.zeros((240, 400), np.uint8)
    wide[:, ::2] = fingerprint()
    assert lorimel.wsq.encode(wide[:, ::2]) == data


def test_colour_is_encoded_as_the_mean_a_conversion_takes(tmp_path, cli):
    rgb = np.stack([fingerprint(seed=s) for s in (1, 2, 3)], axis=2)
    ppm, out = tmp_path / "c.ppm", tmp_path / "c.wsq"
    with open(ppm, "wb") as f:
        f.write(b"P6\n200 240\n255\n" + rgb.tobytes())
    cli("convert", ppm, out)
    assert lorimel.wsq.encode(rgb) == out.read_bytes()


@pytest.mark.parametrize("data,error,reason", [
    (b"", lorimel.FormatError, "not a WSQ file, or its header is malformed"),
    (b"GIF89a" + bytes(200), lorimel.FormatError, "not a WSQ file, or its header is malformed"),
])
def test_bad_data_raises_with_the_reason(data, error, reason):
    with pytest.raises(error) as caught:
        lorimel.wsq.decode(data)
    assert type(caught.value) is error
    assert caught.value.reason == reason and caught.value.path is None


@pytest.mark.parametrize("keep", [0.3, 0.6, 0.95])
def test_truncated_data_raises_truncated_error(keep):
    data = lorimel.wsq.encode(fingerprint())
    with pytest.raises(lorimel.TruncatedError, match="truncated or malformed WSQ data"):
        lorimel.wsq.decode(data[:int(len(data) * keep)])


def test_pixel_limit_refuses_and_moves():
    data = lorimel.wsq.encode(fingerprint())
    with pytest.raises(lorimel.LimitError) as caught:
        lorimel.wsq.decode(data, max_pixels=40000)
    assert caught.value.reason == ("the image is 200 x 240 pixels (0.0 Mpixel), above the limit of 0.04 Mpixel")
    assert lorimel.wsq.decode(data, max_pixels=48000).pixels.shape == (240, 200)


@pytest.mark.parametrize("pixels,options,error", [
    (np.zeros((8, 8), np.float32), {}, TypeError),
    (np.zeros((8, 8, 4), np.uint8), {}, TypeError),
    (np.zeros((0, 8), np.uint8), {}, lorimel.Error),
    (np.zeros((64, 64), np.uint8), {"bitrate": 9}, ValueError),
    (np.zeros((64, 64), np.uint8), {"ppi": 0}, ValueError),
])
def test_bad_encoder_input_is_refused(pixels, options, error):
    with pytest.raises(error):
        lorimel.wsq.encode(pixels, **options)


def test_threads_encode_at_once_with_their_own_parameters():
    pixels = fingerprint()
    expected = {rate: lorimel.wsq.encode(pixels, bitrate=rate) for rate in (0.5, 1.0, 2.0, 3.0)}
    results = {}

    def work(rate):
        for _ in range(5):
            results.setdefault(rate, set()).add(lorimel.wsq.encode(pixels, bitrate=rate))

    threads = [threading.Thread(target=work, args=(rate,)) for rate in expected]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {rate: {data} for rate, data in expected.items()}
