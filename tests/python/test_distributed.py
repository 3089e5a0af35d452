"""lorimel.distributed.convert_tree on a LocalCluster of two worker processes,
against lorimel-cli batch on the same tree."""
import os

import pytest

import lorimel
import lorimel.distributed
from conftest import fingerprint, write_pgm

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as c:
        yield c


def make_tree(root):
    """A tree with a collision (card.wsq and card.pgm both give card.png), a
    broken file, subfolders, and an earlier output folder inside it."""
    (root / "sub" / "deeper").mkdir(parents=True)
    (root / "out").mkdir()
    write_pgm(root / "card.pgm", fingerprint(seed=1))
    (root / "card.wsq").write_bytes(lorimel.wsq.encode(fingerprint(seed=2), ppi=1000))
    (root / "broken.wsq").write_bytes(b"\xff\xa0 this is not WSQ data")
    write_pgm(root / "sub" / "B.PGM", fingerprint(seed=3))
    (root / "sub" / "deeper" / "c.wsq").write_bytes(lorimel.wsq.encode(fingerprint(seed=4), comment="c"))
    write_pgm(root / "out" / "old.pgm", fingerprint(seed=5))


def files_under(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def cli_summary(stdout, root):
    """converted, failed files and replaced targets of lorimel-cli batch's summary."""
    lines = stdout.splitlines()
    converted = int(lines[0].split(": ")[1])
    failed, replaced, section = set(), set(), None
    for line in lines[1:]:
        if line.startswith("failed:"):
            section = failed
        elif line.startswith("replaced:"):
            section = replaced
        elif line.startswith("  "):
            section.add(os.path.relpath(line.strip().split(": ")[0], root))
    return converted, failed, replaced


@pytest.mark.parametrize("files_per_task", [1, 3])
def test_two_worker_processes_convert_a_tree_as_the_batch_command_does(tmp_path, client, cli, files_per_task):
    pids = client.run(os.getpid)
    assert len(pids) == 2 and os.getpid() not in pids.values()

    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    for root in (ours, theirs):
        make_tree(root)
    summary = lorimel.distributed.convert_tree(client, ours, ours / "out", "wsq,pgm", "png", ppi=600,
                                               files_per_task=files_per_task)
    run = cli("batch", "--from", "wsq,pgm", "--to", "png", "-r", "--ppi", "600", theirs, theirs / "out",
              check=False)
    assert run.returncode == 1

    converted, failed, replaced = cli_summary(run.stdout, theirs)
    assert summary.converted == converted == 4
    assert {os.path.relpath(p, ours) for p, _ in summary.failed} == failed == {"broken.wsq"}
    reason = dict(summary.failed)[str(ours / "broken.wsq")]
    assert reason.startswith("not a WSQ file") or reason.startswith("truncated or malformed WSQ data")
    assert {os.path.relpath(t, ours) for t, _, _ in summary.replaced} == replaced == {os.path.join("out", "card.png")}
    assert summary.replaced == [(str(ours / "out" / "card.png"), str(ours / "card.wsq"), str(ours / "card.pgm"))]
    # Same files, same bytes; the earlier output folder was not scanned and
    # the broken file left nothing behind.
    assert files_under(ours) == files_under(theirs)
    assert sorted(os.listdir(ours / "out")) == ["card.png", "old.pgm", "sub"]


def test_never_writes_over_its_own_inputs(tmp_path, client):
    write_pgm(tmp_path / "a.pgm", fingerprint())
    before = (tmp_path / "a.pgm").read_bytes()
    summary = lorimel.distributed.convert_tree(client, tmp_path, tmp_path, ["pgm"], "pgm", progress=True)
    assert summary.converted == 0
    assert summary.failed == [(str(tmp_path / "a.pgm"),
                               f"the output {tmp_path / 'a.pgm'} is one of this run's input files; not written")]
    assert (tmp_path / "a.pgm").read_bytes() == before


def test_a_missing_input_folder_and_bad_task_sizes_are_refused(tmp_path, client):
    with pytest.raises(lorimel.ReadError, match="input folder does not exist"):
        lorimel.distributed.convert_tree(client, tmp_path / "none", tmp_path / "out", "wsq", "png")
    with pytest.raises(ValueError, match="at least 1"):
        lorimel.distributed.convert_tree(client, tmp_path, tmp_path / "out", "wsq", "png", files_per_task=0)


def test_an_output_folder_made_during_the_run_is_not_entered(tmp_path, client):
    # The first file's task makes in/z/out before in/z is listed (one task a chunk).
    (tmp_path / "in" / "z").mkdir(parents=True)
    write_pgm(tmp_path / "in" / "a.pgm", fingerprint(seed=1))
    write_pgm(tmp_path / "in" / "z" / "b.pgm", fingerprint(seed=2))
    out = tmp_path / "in" / "z" / "out"
    summary = lorimel.distributed.convert_tree(client, tmp_path / "in", out, "pgm", "pgm", chunk=1)
    assert (summary.converted, summary.failed) == (2, [])
    assert sorted(os.listdir(out)) == ["a.pgm", "z"] and os.listdir(out / "z") == ["b.pgm"]
