"""WSQ for Pillow: ``import lorimel.pillow`` registers the format.

>>> import lorimel.pillow
>>> from PIL import Image
>>> img = Image.open("card.wsq")                 # mode "L"; info["dpi"], info["comment"]
>>> img.save("copy.wsq", bitrate=2.25, ppi=1000, comment="scanned 2024")
>>> img.save(buffer, "WSQ")                      # any file object

Saving options: ``bitrate`` (default: the picture's own, else 0.75), ``ppi``
or ``dpi`` (a number or Pillow's (x, y) pair; default the picture's own, else
500), ``comment`` (default the picture's own, else none). Pictures that are
not 8-bit gray are converted to mode "L" first, with Pillow's own conversion
(ITU-R 601-2 luma, ``Image.convert("L")``), which is not the plain mean
``lorimel.write`` takes of the three samples. Only WSQ is registered: every
other format stays Pillow's.
"""

from __future__ import annotations

import numpy as np
from PIL import Image, ImageFile

from . import wsq

__all__ = ["WsqImageFile"]

_START_OF_IMAGE = b"\xff\xa0"


def _accept(prefix: bytes) -> bool:
    return prefix[:2] == _START_OF_IMAGE


class WsqImageFile(ImageFile.ImageFile):
    """A WSQ file opened by Pillow; decoded when opened, so ``info`` is complete."""

    format = "WSQ"
    format_description = "Wavelet Scalar Quantization (FBI fingerprint images)"

    def _open(self) -> None:
        picture = wsq.decode(self.fp.read())
        self._pixels = picture.pixels
        self.mode = "L"
        self._size = (picture.width, picture.height)
        if picture.ppi:
            self.info["dpi"] = (picture.ppi, picture.ppi)
        if picture.comment is not None:
            self.info["comment"] = picture.comment
        if picture.bitrate is not None:
            self.info["bitrate"] = picture.bitrate
        self.tile = []

    def load(self):
        pixels = getattr(self, "_pixels", None)
        if pixels is not None:
            self._pixels = None
            # Pillow maps the decoder's buffer instead of copying it; the
            # picture is read-only until changed, when Pillow copies it.
            self.im = Image.frombuffer("L", self.size, pixels, "raw", "L", 0, 1).im
            self.readonly = 1
        return Image.Image.load(self)


def _resolution(value) -> int:
    if isinstance(value, (tuple, list)):
        value = value[0]
    return int(round(float(value)))


def _save(im: Image.Image, fp, filename) -> None:
    options = im.encoderinfo
    source = im.info
    if "ppi" in options:
        ppi = _resolution(options["ppi"])
    elif "dpi" in options:
        ppi = _resolution(options["dpi"])
    elif "dpi" in source:
        ppi = _resolution(source["dpi"])
    else:
        ppi = 500
    bitrate = float(options.get("bitrate", source.get("bitrate", 0.75)))
    comment = options.get("comment", source.get("comment"))
    gray = im if im.mode == "L" else im.convert("L")
    fp.write(wsq.encode(np.asarray(gray), bitrate=bitrate, ppi=ppi, comment=comment))


Image.register_open(WsqImageFile.format, WsqImageFile, _accept)
Image.register_save(WsqImageFile.format, _save)
Image.register_extension(WsqImageFile.format, ".wsq")
Image.register_mime(WsqImageFile.format, "image/x-wsq")
