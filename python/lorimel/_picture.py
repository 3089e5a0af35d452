"""Picture: pixels and the facts a file states beside them."""

from __future__ import annotations

from typing import List, Optional

import numpy as np

__all__ = ["Picture"]


class Picture:
    """A decoded picture.

    Attributes:
        pixels: ``numpy.uint8`` array, H x W for gray pictures (every pixel
            gray), H x W x 3 (RGB) otherwise.
        ppi: resolution in pixels per inch, None when the file states none.
        comment: a WSQ file's comment, None when it has none.
        bitrate: a WSQ file's bitrate (from its NISTCOM text), else None.
        format: "WSQ", "PNG", "JPEG", "PGM", ... (the format read).
        implementation: a WSQ file's software implementation number, else None.
        warnings: problems the file was read despite (one line each).
    """

    __slots__ = ("pixels", "ppi", "comment", "bitrate", "format", "implementation", "warnings")

    def __init__(self, pixels: np.ndarray, ppi: Optional[int] = None, comment: Optional[str] = None,
                 bitrate: Optional[float] = None, format: Optional[str] = None,
                 implementation: Optional[int] = None, warnings: Optional[List[str]] = None) -> None:
        self.pixels = pixels
        self.ppi = ppi
        self.comment = comment
        self.bitrate = bitrate
        self.format = format
        self.implementation = implementation
        self.warnings = list(warnings or [])

    @property
    def width(self) -> int:
        return int(self.pixels.shape[1])

    @property
    def height(self) -> int:
        return int(self.pixels.shape[0])

    def __array__(self, dtype=None):
        return self.pixels if dtype is None else self.pixels.astype(dtype)

    def __repr__(self) -> str:
        return (f"Picture({self.format}, {self.width} x {self.height}, ppi={self.ppi}, "
                f"bitrate={self.bitrate}, comment={self.comment!r})")
