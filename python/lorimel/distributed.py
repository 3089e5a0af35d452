"""Converting folder trees on a Dask distributed cluster.

>>> from dask.distributed import Client
>>> import lorimel.distributed
>>> client = Client("scheduler:8786")
>>> summary = lorimel.distributed.convert_tree(client, "/data/cards", "/data/wsq", "png,jpg", "wsq")
>>> summary.converted, summary.failed, summary.replaced

One task per file (key prefix ``lorimel-convert``, so the dashboard shows
them as one group), or per ``files_per_task`` files; each task is a pure
function of its files: it reads the inputs, writes each output through a
temporary name renamed into place, and returns the outcomes as values, so a
task retried after a lost worker is harmless. Files that write the same
output share a task and run in order.
The rules are those of ``lorimel-cli batch``: one pass per extension in the
order given, the folder layout kept, an output folder inside the input
folder not entered, no output ever written over one of the run's own
inputs, and outputs written twice (same name, different sources) listed in
``Summary.replaced`` with the later source winning. Files are listed folder
by folder while the run goes on, so only a bounded number of tasks and one
folder's names are held by the client at a time.
"""

from __future__ import annotations

import os
import stat
import uuid
from dataclasses import dataclass, field
from typing import Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Union

from . import _lorimel
from ._errors import ReadError

__all__ = ["Summary", "convert_tree"]


@dataclass
class Summary:
    """What a convert_tree run did.

    converted: files written; failed: (path, reason) of every file (or
    folder) that failed; replaced: (target, first source, second source) of
    every output written twice; warnings: (path, text) of files read despite
    problems.
    """

    converted: int = 0
    failed: List[Tuple[str, str]] = field(default_factory=list)
    replaced: List[Tuple[str, str, str]] = field(default_factory=list)
    warnings: List[Tuple[str, str]] = field(default_factory=list)


def _convert_group(items, type: int, options: Dict):
    """The task of one or more outputs: ``items`` is a list of (target,
    sources, refusal); sources of one target are converted in order, so the
    last one wins as in the batch engine. Returns (source, target, ok,
    reason, warnings) for every source, in order."""
    pairs = [(source, target) for target, sources, refusal in items if not refusal for source in sources]
    # One call for all of them: each output folder is flushed to the disk once.
    outcomes, unflushed = _lorimel.convert_many_for_batch(
        [(os.fsencode(s), os.fsencode(t)) for s, t in pairs], type, options.get("bitrate"), options.get("ppi"),
        options.get("comment"), options.get("max_pixels", _lorimel.DEFAULT_MAX_PIXELS),
        bool(options.get("strict", False)))
    done = iter(outcomes)
    results = []
    for target, sources, refusal in items:
        for source in sources:
            if refusal:
                results.append((source, target, False, refusal, []))
            else:
                ok, reason, warnings = next(done)
                results.append((source, target, ok, reason, warnings))
    results.extend((folder, "", False, reason, []) for folder, reason in unflushed)
    return results


def _folded(name: str) -> Tuple[str, str]:
    # Sorted as the batch engine sorts: ASCII letter case ignored, then exact.
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in name), name


def _has_extension(name: str, ext: str) -> bool:
    return len(name) > len(ext) and name[-len(ext) - 1] == "." and _folded(name[-len(ext):])[0] == _folded(ext)[0]


def _groups(root: str, output: str, extensions: Sequence[str], recursive: bool, out_ext: str,
            skip: Optional[Tuple[int, int]], skip_real: Optional[str],
            failures: List[Tuple[str, str]]) -> Iterator[Tuple[str, List[str]]]:
    """(target, sources in the engine's order) of each output, folder by folder."""
    folders = [root]
    while folders:
        folder = folders.pop()
        try:
            with os.scandir(folder) as it:
                entries = sorted(it, key=lambda e: _folded(e.name))
        except OSError as e:
            # As the engine: an unreadable subfolder is passed over, the input folder reported.
            if folder == root:
                failures.append((folder, "cannot list folder: " + (e.strerror or str(e))))
            continue
        subfolders = []
        for entry in entries:
            if recursive and entry.is_dir(follow_symlinks=False):
                try:
                    st = entry.stat(follow_symlinks=False)
                    # By path too: the output folder may only appear once the run is under way.
                    if (st.st_dev, st.st_ino) != skip and os.path.realpath(entry.path) != skip_real:
                        subfolders.append(entry.path)
                except OSError:
                    pass
        # Depth first, in name order, as a sorted list of paths would have them.
        folders.extend(reversed(subfolders))
        by_target: Dict[str, List[str]] = {}
        for ext in extensions:
            for entry in entries:
                try:
                    regular = entry.is_file()
                except OSError:
                    regular = False
                if regular and _has_extension(entry.name, ext):
                    target = os.fsdecode(_lorimel.target_for(os.fsencode(entry.path), os.fsencode(root),
                                                            os.fsencode(output), out_ext))
                    by_target.setdefault(target, []).append(entry.path)
        yield from by_target.items()


def _is_input(target: str, root_real: str, extensions: Sequence[str], recursive: bool,
              skip_real: Optional[str]) -> bool:
    """Whether an existing target is one of the run's own input files."""
    try:
        if not stat.S_ISREG(os.stat(target).st_mode):
            return False
    except OSError:
        return False
    name = os.path.basename(target)
    if not any(_has_extension(name, ext) for ext in extensions):
        return False
    real = os.path.realpath(target)
    if os.path.commonpath([real, root_real]) != root_real:
        return False
    if skip_real and os.path.commonpath([real, skip_real]) == skip_real:
        return False
    return recursive or os.path.dirname(real) == root_real


def convert_tree(client, source_dir: Union[str, os.PathLike], target_dir: Union[str, os.PathLike],
                 from_exts: Union[str, Iterable[str]], to: Union[int, str], recursive: bool = True,
                 progress: bool = False, chunk: int = 1000, retries: int = 0, files_per_task: int = 1,
                 **options) -> Summary:
    """Convert every file of ``from_exts`` under ``source_dir`` into ``target_dir``.

    ``client`` is a ``dask.distributed.Client``; every worker must see the
    same file system at the same paths. ``from_exts``: "wsq,png" or a list;
    ``to``: a save type 1-14 or an output extension ("wsq", "png", "pnm",
    ...). ``options``: ``bitrate``, ``ppi``, ``comment``, ``max_pixels``,
    ``strict``, as for ``lorimel.convert``. Files are submitted about ``chunk`` at a
    time; with ``progress`` Dask's progress bar follows each chunk.
    ``retries`` is handed to Dask for tasks whose worker was lost.
    ``files_per_task`` puts several files in one task, which spreads Dask's
    own cost of a task (a few milliseconds of processor time between the
    scheduler and the worker) over them; worth it when files convert in
    milliseconds. Sources that write the same output always share a task.
    """
    unknown = set(options) - {"bitrate", "ppi", "comment", "max_pixels", "strict"}
    if unknown:
        raise TypeError("unknown options: " + ", ".join(sorted(unknown)))
    if files_per_task < 1 or chunk < 1:
        raise ValueError("files_per_task and chunk must be at least 1")
    source = os.fspath(source_dir)
    output = os.fspath(target_dir)
    if not os.path.isdir(source):
        raise ReadError("not a folder" if os.path.exists(source) else "input folder does not exist", source)
    if os.path.exists(output) and not os.path.isdir(output):
        raise ReadError("not a folder", output)
    if isinstance(from_exts, str):
        from_exts = from_exts.split(",")
    extensions = [e[1:] if e.startswith(".") else e for e in from_exts]
    if not extensions or any(not e or any(c in e for c in "/*?") for e in extensions):
        raise ValueError(f"{from_exts!r} is not a list of extensions")
    type, out_ext = _lorimel.save_type(str(to))
    out_ext = out_ext or _lorimel.save_type_extension(type)

    root_real = os.path.realpath(source)
    out_real = os.path.realpath(output)
    skip_real = None
    skip = None
    if out_real != root_real and os.path.commonpath([out_real, root_real]) == root_real:
        skip_real = out_real
        if os.path.isdir(out_real):
            st = os.stat(out_real)
            skip = (st.st_dev, st.st_ino)
    may_hit_inputs = any(_has_extension("x" + out_ext, ext) for ext in extensions)

    summary = Summary()
    listing_failures: List[Tuple[str, str]] = []
    groups = _groups(source, output, extensions, recursive, out_ext, skip, skip_real, listing_failures)
    run = uuid.uuid4().hex
    serial = 0

    def submit_chunk():
        nonlocal serial
        # One map call hands the scheduler one graph for the whole chunk (a
        # submit per task cost one round each). Every task holds whole
        # outputs, so the sources that write one output run in order in one
        # task and no task waits on another.
        tasks: List[List[Tuple[str, List[str], str]]] = []
        count = 0
        in_task = files_per_task  # files in the last task
        for target, files in groups:
            refusal = ""
            if may_hit_inputs and _is_input(target, root_real, extensions, recursive, skip_real):
                refusal = f"the output {target} is one of this run's input files; not written"
            if in_task >= files_per_task:
                tasks.append([])
                in_task = 0
            tasks[-1].append((target, files, refusal))
            in_task += len(files)
            count += len(files)
            if count >= chunk:
                break
        keys = []
        for _ in tasks:
            serial += 1
            keys.append(f"lorimel-convert-{run}-{serial}")
        return client.map(_convert_group, tasks, type=type, options=options, key=keys, retries=retries)

    written: Dict[str, str] = {}
    while True:
        futures = submit_chunk()
        if not futures:
            break
        if progress:
            from distributed import progress as dask_progress
            dask_progress(futures)
        for file, target, ok, reason, warnings in (r for rs in client.gather(futures) for r in rs):
            summary.warnings.extend((file, w) for w in warnings)
            if ok:
                summary.converted += 1
                first = written.get(target)
                if first is not None:
                    summary.replaced.append((target, first, file))
                written[target] = file
            else:
                summary.failed.append((file, reason))
        # Targets of one chunk never come back in a later one.
        written.clear()
        del futures
    summary.failed = listing_failures + summary.failed
    return summary
