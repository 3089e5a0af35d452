"""lorimel.nist against lorimel-cli nist on transactions built here."""
import os

import numpy as np
import pytest

import lorimel
from conftest import fingerprint, write_pgm

STAMP = ["--dai", "DAI0001", "--tcn", "TCN-42", "--date", "20260102"]
STAMP_ARGS = {"dai": "DAI0001", "tcn": "TCN-42", "date": "20260102"}


@pytest.fixture
def inputs(tmp_path):
    """Three pictures: WSQ (1000 ppi, made in memory), a PGM stating no
    resolution, an RGB PNG at 600 ppi."""
    wsq = tmp_path / "a.wsq"
    wsq.write_bytes(lorimel.wsq.encode(fingerprint(), bitrate=1.5, ppi=1000))
    pgm = tmp_path / "b.pgm"
    write_pgm(pgm, fingerprint(120, 100, seed=2))
    rgb = np.stack([fingerprint(90, 80, seed=s) for s in (3, 4, 5)], axis=2)
    png = tmp_path / "c.png"
    lorimel.write(png, rgb, ppi=600)
    return [wsq, pgm, png]


@pytest.fixture
def transaction(tmp_path, inputs):
    path = tmp_path / "card.eft"
    lorimel.nist.create(path, inputs, fgp=[2, 7], **STAMP_ARGS)
    return path


def stderr_lines(result, prefix):
    return [line[len(prefix):] for line in result.stderr.splitlines() if line.startswith(prefix)]


def test_read_gives_the_records_fields_and_pictures(tmp_path, inputs, transaction):
    wsq, pgm, png = inputs
    for source in (transaction, transaction.read_bytes()):
        t = lorimel.nist.read(source)
        assert t.path == (str(transaction) if source is transaction else None)
        assert t.warnings == [] and t.check() == []
        assert [(r.position, r.type, r.idc, r.listed) for r in t.records] == [
            (1, 1, None, True), (2, 14, 1, True), (3, 14, 2, True), (4, 14, 3, True)]
        assert t.images == t.records[1:] and t.records[0].description is None
        type1 = t.records[0].fields
        assert list(type1)[:3] == ["1.001", "1.002", "1.003"]
        assert type1["1.003"] == "1\x1f3\x1e14\x1f01\x1e14\x1f02\x1e14\x1f03"
        assert (type1["1.002"], type1["1.004"], type1["1.005"], type1["1.007"], type1["1.008"], type1["1.009"]) == (
            "0500", "TEST", "20260102", "DAI0001", "UNKNOWN", "TCN-42")
        assert (type1["1.011"], type1["1.012"]) == ("39.37", "19.69")
        # WSQ is stored byte for byte.
        first = t.images[0]
        assert first.fields["14.011"] == "WSQ20" and first.fields["14.999"] == wsq.read_bytes()
        assert [(d.width, d.height, d.ppi, d.compression, d.data, d.position, d.impression, d.supported)
                for d in (r.description for r in t.images)] == [
            (200, 240, 1000, "WSQ20", "WSQ", 2, 29, True),
            (100, 120, 500, "PNG", "PNG", 7, 29, True),
            (80, 90, 600, "PNG", "PNG", 0, 29, True)]
        assert first.description.position_name == "right index"
        expected = [lorimel.read(wsq), lorimel.read(pgm), lorimel.read(png)]
        for record, picture in zip(t.images, expected):
            decoded = record.picture()
            np.testing.assert_array_equal(decoded.pixels, picture.pixels)
            assert decoded.ppi == (picture.ppi or 500) and decoded.warnings == []
        assert t.images[2].picture().pixels.shape == (90, 80, 3)


def test_create_writes_the_bytes_the_cli_writes(tmp_path, cli, inputs):
    for name, options, flags in [
        ("plain", STAMP_ARGS, STAMP),
        ("all", dict(STAMP_ARGS, tot="CAR", ori="WI0000000", fgp=[1, 2, 3]),
         STAMP + ["--tot", "CAR", "--ori", "WI0000000", "--fgp", "1,2,3"]),
    ]:
        folder = tmp_path / name
        folder.mkdir()
        warnings = lorimel.nist.create(folder / "ours.eft", inputs, **options)
        printed = cli("nist", "create", folder / "theirs.eft", *inputs, *flags)
        assert (folder / "ours.eft").read_bytes() == (folder / "theirs.eft").read_bytes()
        assert warnings == [f"{inputs[1]}: no resolution stated; 500 ppi written"]
        assert stderr_lines(printed, f"lorimel-cli: warning: {folder / 'theirs.eft'}: ") == warnings
        # Written through a temporary name: nothing else is left behind.
        assert sorted(os.listdir(folder)) == ["ours.eft", "theirs.eft"]


def damage_cnt(data):
    return data.replace(b"1.003:1\x1f3", b"1.003:1\x1f4", 1)


def damage_idc(data):
    return data.replace(b"14.002:02", b"14.002:05", 1)


def damage_tail(data):
    return data + b"not a record"


@pytest.mark.parametrize("damage,warning", [
    (damage_cnt, "record 1 (Type-1): CNT (1.003) says 4 records follow but lists 3"),
    (damage_idc, "record 3 (Type-14): IDC 5 differs from the 2 that CNT (1.003) lists"),
    (damage_tail, "12 bytes after the last record at offset {size} are no record (ignored)"),
], ids=["cnt", "idc", "tail"])
def test_a_damaged_transaction_reads_with_the_warnings_the_cli_prints(tmp_path, cli, transaction, damage, warning):
    data = transaction.read_bytes()
    damaged = tmp_path / "damaged.eft"
    damaged.write_bytes(damage(data))
    t = lorimel.nist.read(damaged)
    assert t.warnings == [warning.format(size=len(data))]
    listed = cli("nist", "list", damaged, check=False)
    assert listed.returncode == 1
    assert stderr_lines(listed, f"lorimel-cli: warning: {damaged}: ") == t.warnings
    checked = cli("nist", "check", damaged, check=False).stdout.splitlines()
    assert [f"{damaged}: {fault}" for fault in lorimel.nist.check(damaged)] == checked
    assert lorimel.nist.check(damaged.read_bytes()) == t.check() and t.warnings[0] in t.check()
    # The pictures are still there.
    assert [r.picture().pixels.shape for r in t.images] == [(240, 200), (120, 100), (90, 80, 3)]


def test_a_truncated_record_raises_the_reason_extract_prints(tmp_path, cli, inputs):
    # The WSQ picture last, cut in the middle of its data.
    whole = tmp_path / "whole.eft"
    lorimel.nist.create(whole, [inputs[1], inputs[0]], **STAMP_ARGS)
    data = whole.read_bytes()
    cut = tmp_path / "cut.eft"
    cut.write_bytes(data[:len(data) - 3000])
    t = lorimel.nist.read(cut)
    assert t.warnings[0].startswith("record 3 (Type-14): LEN ") and "runs past the end of the file" in t.warnings[0]
    assert t.images[0].picture().pixels.shape == (120, 100)
    with pytest.raises(lorimel.TruncatedError) as caught:
        t.images[1].picture()
    printed = cli("nist", "extract", cut, tmp_path / "out", check=False)
    assert stderr_lines(printed, "lorimel-cli: ") == [f"warning: {cut}: {w}" for w in t.warnings] + [str(caught.value)]
    assert caught.value.path == str(cut) and caught.value.reason.startswith("record 3 (Type-14): ")


@pytest.mark.parametrize("record,max_pixels,error", [
    (1, lorimel.DEFAULT_MAX_PIXELS, lorimel.FormatError),  # not an image record
    (2, 1000, lorimel.LimitError),
    (3, 1000, lorimel.LimitError),
])
def test_pictures_that_are_refused_raise_the_reason_extract_prints(tmp_path, cli, transaction, record,
                                                                     max_pixels, error):
    t = lorimel.nist.read(transaction)
    with pytest.raises(error) as caught:
        t.records[record - 1].picture(max_pixels=max_pixels)
    assert type(caught.value) is error
    printed = cli("nist", "extract", transaction, tmp_path / "out", "--records", record,
                  "--max-pixels", max_pixels, check=False)
    assert stderr_lines(printed, "lorimel-cli: ") == [str(caught.value)]


@pytest.mark.parametrize("name,data,error", [
    ("missing.eft", None, lorimel.ReadError),
    ("empty.eft", b"", lorimel.FormatError),
    ("picture.eft", b"P5\n1 1\n255\n\0", lorimel.FormatError),
])
def test_what_is_no_transaction_raises_the_reason_list_prints(tmp_path, cli, name, data, error):
    path = tmp_path / name
    if data is not None:
        path.write_bytes(data)
        with pytest.raises(error):
            lorimel.nist.read(data)
    with pytest.raises(error) as caught:
        lorimel.nist.read(path)
    assert type(caught.value) is error and caught.value.path == str(path)
    printed = cli("nist", "list", path, check=False)
    assert stderr_lines(printed, "lorimel-cli: ") == [str(caught.value)]


def test_create_refuses_with_the_failing_input_and_leaves_nothing(tmp_path, inputs):
    target = tmp_path / "out.eft"
    broken = tmp_path / "broken.png"
    broken.write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(20))
    short = tmp_path / "short.wsq"
    short.write_bytes(inputs[0].read_bytes()[:2000])
    for source, error in [(tmp_path / "missing.png", lorimel.ReadError), (broken, lorimel.FormatError),
                          (short, lorimel.TruncatedError)]:
        with pytest.raises(error) as caught:
            lorimel.nist.create(target, [inputs[0], source], **STAMP_ARGS)
        assert caught.value.path == str(source)
        assert not target.exists()
    with pytest.raises(lorimel.WriteError):
        lorimel.nist.create(tmp_path / "no" / "such" / "out.eft", inputs, **STAMP_ARGS)
    for options, message in [({"fgp": [1, 256]}, "position codes are 0-255"),
                             ({"fgp": [1, 2, 3, 4]}, "more positions than pictures"),
                             ({"tot": "A\x1dB"}, "only printable ASCII"),
                             ({"date": "2026-01-02"}, "must be YYYYMMDD")]:
        with pytest.raises(ValueError, match=message):
            lorimel.nist.create(target, inputs, **options)
    with pytest.raises(ValueError, match="1 to 99 pictures"):
        lorimel.nist.create(target, [])
