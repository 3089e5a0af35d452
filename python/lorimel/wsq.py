"""WSQ bytes in memory.

>>> data = lorimel.wsq.encode(pixels, bitrate=0.75, ppi=500)
>>> picture = lorimel.wsq.decode(data)
"""

from __future__ import annotations

from typing import Optional

import numpy as np

from . import _lorimel
from ._picture import Picture

__all__ = ["encode", "decode"]


def encode(pixels: np.ndarray, bitrate: float = 0.75, ppi: int = 500, comment: Optional[str] = None) -> bytes:
    """Encode an 8-bit picture as WSQ and return the bytes.

    ``pixels`` is a ``uint8`` array, H x W (gray) or H x W x 3 (turned gray by
    the mean of the three samples, as every save to WSQ does); it is read in
    place when C-contiguous. ``bitrate`` above 0 and at most 8; ``ppi``
    1-99999, or -1 for an unknown resolution. The bytes are those
    ``lorimel-cli convert`` writes for the same picture and options. The GIL
    is released while encoding.
    """
    return _lorimel.wsq_encode(pixels, float(bitrate), int(ppi), comment)


def decode(data, max_pixels: int = _lorimel.DEFAULT_MAX_PIXELS) -> Picture:
    """Decode WSQ bytes (any bytes-like object) into a gray Picture.

    The pixel array is the decoder's own buffer, handed over without a copy.
    Raises FormatError, TruncatedError (data ending early) or LimitError
    (above ``max_pixels``; 0 for no limit).
    """
    return Picture(**_lorimel.wsq_decode(data, int(max_pixels)))
