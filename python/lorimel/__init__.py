"""Lorimel: WSQ fingerprint images and the raster formats around them.

The same open, save and conversion paths as ``lorimel-cli``::

    import lorimel
    picture = lorimel.read("card.wsq")          # Picture: .pixels, .ppi, .comment, .bitrate
    lorimel.write("card.png", picture)          # atomic: complete file or none
    lorimel.convert("in.pgm", "out.wsq", bitrate=2.25)
    data = lorimel.wsq.encode(picture.pixels)   # bytes in memory
    t = lorimel.nist.read("card.eft")           # records, fields, pictures

``lorimel.pillow`` registers WSQ with Pillow; ``lorimel.distributed``
converts folder trees on a Dask cluster.
"""

from __future__ import annotations

import os
import tempfile
from typing import List, Optional, Union

import numpy as np

from . import _lorimel, nist, wsq
from ._errors import Error, FormatError, LimitError, ReadError, TruncatedError, WriteError
from ._picture import Picture

__all__ = ["Picture", "read", "write", "convert", "wsq", "nist", "save_type", "DEFAULT_MAX_PIXELS",
           "Error", "ReadError", "FormatError", "TruncatedError", "LimitError", "WriteError"]

#: Pictures above this many pixels are refused unless ``max_pixels`` moves the limit.
DEFAULT_MAX_PIXELS: int = _lorimel.DEFAULT_MAX_PIXELS

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _path(path: PathLike) -> bytes:
    return os.fsencode(os.fspath(path))


def save_type(type: Union[int, str]) -> int:
    """The save type (1-14) a number or an extension names, as ``--type`` takes it."""
    return _lorimel.save_type(str(type))[0]


def _type_for_output(target: bytes, type: Union[int, str, None]) -> int:
    ext = _lorimel.file_extension(target)
    if _lorimel.is_read_only_extension(ext):
        raise ValueError(f"cannot write '{os.fsdecode(target)}': {ext[1:].upper()} files can be read but not written")
    if type is not None:
        return save_type(type)
    if ext.lower() == ".bin":
        raise ValueError("a .bin output needs type=13 (uncompressed) or type=14 (Group 4)")
    try:
        return save_type(ext)
    except ValueError:
        raise ValueError(f"cannot tell the save type from '{os.fsdecode(target)}'; give type=N") from None


def read(source: Union[PathLike, bytes, bytearray, memoryview], format: Optional[str] = None,
         max_pixels: int = DEFAULT_MAX_PIXELS, strict: bool = False) -> Picture:
    """Read a picture from a file or from bytes.

    A path is read as ``lorimel-cli`` reads it: by its extension, any format
    the program reads (WSQ, JPEG 2000, PNG, JPEG, BMP, TIFF, PBM/PGM/PPM, GIF,
    TGA, PCX, SGI RGB, PSD, IFF, CEL, Type-8 ``.bin`` with its side file).
    Bytes are WSQ unless ``format`` names another extension ("png", "jp2",
    ...). Pictures above ``max_pixels`` raise LimitError (0: no limit);
    ``strict`` turns a file read despite problems into a FormatError. The GIL
    is released while reading and decoding.
    """
    if isinstance(source, (bytes, bytearray, memoryview)):
        fmt = (format or "wsq").lower().lstrip(".")
        if fmt == "wsq":
            return wsq.decode(source, max_pixels)
        # Other formats are read from a file, as the program reads them.
        with tempfile.TemporaryDirectory(prefix="lorimel-") as folder:
            name = os.path.join(folder, "data." + fmt)
            with open(name, "wb") as f:
                f.write(source)
            try:
                return Picture(**_lorimel.read_file(_path(name), int(max_pixels), bool(strict)))
            except Error as e:
                raise type(e)(e.reason) from None
    return Picture(**_lorimel.read_file(_path(source), int(max_pixels), bool(strict)))


def write(target: PathLike, picture: Union[Picture, np.ndarray], type: Union[int, str, None] = None,
          ppi: Optional[int] = None, bitrate: Optional[float] = None, comment: Optional[str] = None) -> None:
    """Write a Picture or a ``uint8`` array (H x W or H x W x 3) to a file.

    The save type follows the extension unless ``type`` gives it (1-14 or an
    extension; a ``.bin`` output needs 13 or 14). The file is written under a
    temporary name and renamed into place once complete, so a failure leaves
    no partial file and an existing file intact. WSQ parameters left out come
    from a Picture (its bitrate, resolution and comment), else 0.75, 500 ppi
    and no comment; ``ppi`` is also written into PNG, JPEG, BMP and TIFF.
    Raises WriteError (LimitError for a picture too large to save).
    """
    path = _path(target)
    save = _type_for_output(path, type)
    pixels = picture
    if isinstance(picture, Picture):
        pixels = picture.pixels
        ppi = picture.ppi if ppi is None else ppi
        bitrate = picture.bitrate if bitrate is None else bitrate
        comment = picture.comment if comment is None else comment
    _lorimel.write_file(path, pixels, save, None if ppi is None else int(ppi),
                        None if bitrate is None else float(bitrate), comment)


def convert(source: PathLike, target: PathLike, type: Union[int, str, None] = None,
            bitrate: Optional[float] = None, ppi: Optional[int] = None, comment: Optional[str] = None,
            max_pixels: int = DEFAULT_MAX_PIXELS, strict: bool = False) -> List[str]:
    """Convert one file: the conversion of ``lorimel-cli convert``, the same bytes.

    Options as the command's (``type``, ``bitrate``, ``ppi``, ``comment``,
    ``max_pixels``, ``strict``); those left out come from the input (a WSQ
    file's bitrate and comment, any file's resolution). Returns the warnings
    of a file read despite problems. Raises the Error of the input or the
    output.
    """
    out = _path(target)
    save = _type_for_output(out, type)
    if bitrate is not None and not 0 < float(bitrate) <= 8:
        raise ValueError("bitrate must be above 0 and at most 8")
    if ppi is not None and int(ppi) != -1 and not 1 <= int(ppi) <= 99999:
        raise ValueError("ppi must be 1-99999, or -1 for an unknown resolution")
    return _lorimel.convert_file(_path(source), out, save, None if bitrate is None else float(bitrate),
                                 None if ppi is None else int(ppi), comment, int(max_pixels), bool(strict))
