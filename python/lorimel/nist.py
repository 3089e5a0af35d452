"""ANSI/NIST-ITL transactions (traditional encoding): reading and writing.

>>> t = lorimel.nist.read("card.eft")            # or bytes
>>> for record in t.images:
...     print(record.position, record.type, record.description.compression)
...     picture = record.picture()                 # lorimel.Picture: .pixels, .ppi
>>> t.records[0].fields["1.003"]                   # CNT, separators kept
>>> lorimel.nist.create("out.eft", ["a.wsq", "b.png"], fgp=[2, 3])

The same walk, descriptions, decoders and writer as ``lorimel-cli nist``:
a transaction that does not add up is read anyway, with ``warnings`` naming
the record and the fault, as ``nist list`` prints them; ``check`` lists what
``nist check`` lists; a record that cannot be decoded raises the Error whose
reason ``nist extract`` prints for it.
"""

from __future__ import annotations

import os
from typing import Dict, Iterable, List, Optional, Sequence, Union

from . import _lorimel
from ._picture import Picture

__all__ = ["Transaction", "Record", "ImageDescription", "read", "check", "create", "RS", "US"]

#: Separators inside a field's value: between subfields and between items.
RS = "\x1e"
US = "\x1f"

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]


class ImageDescription:
    """What an image record states about its picture, read without decoding.

    Attributes:
        width, height: HLL and VLL as stated (0 when absent).
        ppi, vertical_ppi: the resolution the picture gets (from the record,
            else Type-1's NTR, else 500).
        compression: the compression label (or a binary record's code) as
            stated: "WSQ20", "PNG", "NONE", ...
        data: what the data is, by its first bytes before the label: "WSQ",
            "JPEG", "JPEG 2000", "PNG", "NONE" (uncompressed), "bi-level",
            "Group 4", "vectors", "JPEGL" or "unknown".
        supported: whether ``picture()`` has a decoder for it.
        bits_per_pixel, colour_space: BPX and (Type-10) CSP, None when absent.
        position, position_name: the first finger, palm or eye code and its
            name (None when absent or unknown).
        impression, impression_name: the impression code and its name.
        data_length: bytes of image data.
        notes: faults seen without decoding (label against data, sizes).
    """

    __slots__ = ("width", "height", "ppi", "vertical_ppi", "compression", "data", "supported", "bits_per_pixel",
                 "colour_space", "position", "position_name", "impression", "impression_name", "data_length",
                 "notes")

    def __init__(self, **facts) -> None:
        for name in self.__slots__:
            setattr(self, name, facts[name])

    def __repr__(self) -> str:
        return (f"ImageDescription({self.width} x {self.height}, ppi={self.ppi}, "
                f"compression={self.compression!r}, position={self.position}, impression={self.impression})")


class Record:
    """One record of a transaction.

    Attributes:
        position: place in the file, Type-1 being 1.
        type: record type (a binary record's as CNT gives it).
        idc: the record's IDC, None when it states none (Type-1).
        listed: False for a record found past the ones CNT lists.
        offset, length: where the record lies in the file, in bytes.
        description: an ImageDescription for image records, else None.
    """

    __slots__ = ("position", "type", "idc", "listed", "offset", "length", "description", "_file", "_fields")

    def __init__(self, file, position: int, type: int, idc: Optional[int], listed: bool, offset: int, length: int,
                 description: Optional[dict]) -> None:
        self._file = file
        self._fields: Optional[Dict[str, Union[str, bytes]]] = None
        self.position = position
        self.type = type
        self.idc = idc
        self.listed = listed
        self.offset = offset
        self.length = length
        self.description = ImageDescription(**description) if description is not None else None

    @property
    def fields(self) -> Dict[str, Union[str, bytes]]:
        """The fields in file order, "T.NNN" -> value.

        Text values are str with their separators kept (``RS`` between
        subfields, ``US`` between items; bytes that are not UTF-8 become
        U+FFFD); binary data (field 999, a binary record's image) is bytes.
        Binary records (Types 3-8) show their header values as numbered text
        fields. A tag written twice keeps its first value, the one the
        record's description uses.
        """
        if self._fields is None:
            fields: Dict[str, Union[str, bytes]] = {}
            for tag, value in self._file.fields(self.position - 1):
                fields.setdefault(tag, value)
            self._fields = fields
        return self._fields

    def picture(self, max_pixels: int = _lorimel.DEFAULT_MAX_PIXELS) -> Picture:
        """Decode the record's image into a Picture (``.pixels``, ``.ppi``).

        ``format`` is the data's kind as in ``description.data``; warnings
        are the problems it was decoded despite. Raises FormatError (not an
        image record, unsupported compression, data that cannot be decoded),
        TruncatedError (WSQ data ending early) or LimitError (above
        ``max_pixels``; 0 for no limit), the reason being the line
        ``lorimel-cli nist extract`` prints. The GIL is released while
        decoding.
        """
        return Picture(**self._file.picture(self.position - 1, int(max_pixels)))

    def __repr__(self) -> str:
        idc = "" if self.idc is None else f", IDC {self.idc:02d}"
        return f"Record({self.position}, Type-{self.type}{idc})"


class Transaction:
    """A transaction that was read.

    Attributes:
        path: the file read, None for bytes.
        size: bytes of the transaction.
        records: every Record in file order; ``records[0]`` is Type-1.
        images: the records that carry a picture.
        warnings: the faults the walk recovered from, one line each naming
            the record ("record 1 (Type-1): CNT (1.003) says ..."), as
            ``lorimel-cli nist list`` prints them.
    """

    __slots__ = ("path", "size", "records", "images", "warnings", "_file")

    def __init__(self, file, path: Optional[str]) -> None:
        self._file = file
        self.path = path
        self.size: int = file.size
        self.warnings: List[str] = file.warnings
        self.records = [Record(file, **facts) for facts in file.records()]
        self.images = [r for r in self.records if r.description is not None]

    def check(self) -> List[str]:
        """The faults ``lorimel-cli nist check`` lists (empty when none)."""
        return self._file.faults()

    def __repr__(self) -> str:
        return f"Transaction({self.path!r}, {len(self.records)} records, {len(self.warnings)} warnings)"


def read(source: Source) -> Transaction:
    """Read a transaction from a file or from bytes.

    Only headers are read here (a file is mapped); pictures are decoded by
    ``Record.picture()``. Raises ReadError (the file cannot be opened) or
    FormatError (not a transaction: it does not start with a Type-1 record).
    """
    if isinstance(source, (bytes, bytearray, memoryview)):
        return Transaction(_lorimel.nist_open_bytes(source), None)
    path = os.fsencode(os.fspath(source))
    return Transaction(_lorimel.nist_open(path), os.fsdecode(path))


def check(source: Source) -> List[str]:
    """The faults ``lorimel-cli nist check`` lists for a file or bytes:
    the walk's warnings, then structure faults (IDCs, VER, date, NSR and NTR
    formats, uncompressed data against HLL/VLL/BPX, codec headers against
    HLL/VLL, labels against data). Empty when none."""
    return read(source).check()


def _text_option(name: str, value: Optional[str], default: str) -> str:
    if value is None:
        return default
    value = str(value)
    if any(not " " <= c <= "~" for c in value):
        raise ValueError(f"{name}: only printable ASCII characters")
    return value


def create(target: Union[str, "os.PathLike[str]"], sources: Iterable[Union[str, "os.PathLike[str]"]],
           tot: Optional[str] = None, dai: Optional[str] = None, ori: Optional[str] = None,
           tcn: Optional[str] = None, fgp: Optional[Sequence[int]] = None, date: Optional[str] = None,
           max_pixels: int = _lorimel.DEFAULT_MAX_PIXELS) -> List[str]:
    """Write the transaction ``lorimel-cli nist create`` writes, the same bytes.

    A Type-1 (version 0500, NSR and NTR from the pictures) and one Type-14
    record per source picture (1 to 99): a WSQ file stored byte for byte as
    WSQ20, any other picture lossless as PNG, each with its resolution (500
    ppi when it states none). ``fgp``: finger position of each picture in
    order (0-255, default 0); ``tot`` defaults to "TEST", ``dai`` and ``ori``
    to "UNKNOWN", ``date`` (YYYYMMDD) to today (UTC) and ``tcn`` to the date
    and time. Written under a temporary name renamed into place. Returns
    the warnings (a picture stating no resolution). Raises the Error of the
    source that could not be read, else WriteError.
    """
    paths = [os.fsencode(os.fspath(s)) for s in sources]
    if not 1 <= len(paths) <= 99:
        raise ValueError("a transaction is made of 1 to 99 pictures")
    date = _text_option("date", date, "")
    if date and (len(date) != 8 or not date.isdigit()):
        raise ValueError("date: must be YYYYMMDD")
    positions = [int(code) for code in (fgp or [])]
    if any(not 0 <= code <= 255 for code in positions):
        raise ValueError("fgp: position codes are 0-255")
    if len(positions) > len(paths):
        raise ValueError("fgp: more positions than pictures")
    return _lorimel.nist_create(os.fsencode(os.fspath(target)), paths, _text_option("tot", tot, "TEST"),
                                _text_option("dai", dai, "UNKNOWN"), _text_option("ori", ori, "UNKNOWN"),
                                _text_option("tcn", tcn, ""), date, positions, int(max_pixels))
