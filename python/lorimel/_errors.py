"""The exceptions of the lorimel package."""

from __future__ import annotations

from typing import Optional

__all__ = ["Error", "ReadError", "FormatError", "TruncatedError", "LimitError", "WriteError"]


class Error(Exception):
    """A file or data that could not be read, converted or written.

    ``reason`` is the line lorimel-cli prints for the same failure, ``path``
    the file it concerns (None for data in memory).
    """

    def __init__(self, reason: str, path: Optional[str] = None) -> None:
        super().__init__(f"{path}: {reason}" if path else reason)
        self.reason = reason
        self.path = path

    def __reduce__(self):
        # Travels between processes (Dask workers) with its fields.
        return (type(self), (self.reason, self.path))


class ReadError(Error):
    """The input cannot be opened (missing, a folder, no permission)."""


class FormatError(Error):
    """The input is not a picture of its format, or is malformed."""


class TruncatedError(FormatError):
    """The data ends before the picture does."""


class LimitError(Error):
    """The picture is above the pixel limit (``max_pixels``) or too large to save."""


class WriteError(Error):
    """The output could not be encoded or written; nothing was left behind."""
