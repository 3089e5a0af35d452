"""The README's GNU parallel recipe, run as written against the local machine
(--sshlogin : runs the jobs here, without ssh), so it cannot rot."""
import os
import re
import shutil
import subprocess

import pytest

import lorimel
from conftest import fingerprint

pytestmark = pytest.mark.skipif(shutil.which("parallel") is None, reason="GNU parallel is not installed")


def recipe():
    with open(os.environ["LORIMEL_README"], encoding="utf-8") as f:
        readme = f.read()
    blocks = re.findall(r"```sh\n(.*?)```", readme, re.S)
    found = [b for b in blocks if "parallel --sshloginfile nodes.txt --workdir" in b]
    assert len(found) == 1, "the README's GNU parallel recipe is missing"
    return found[0]


def run(script, cwd, tmp_path, cli):
    env = dict(os.environ)
    env["PATH"] = os.path.dirname(cli.path) + os.pathsep + env["PATH"]
    # parallel keeps its state (and the citation notice's answer) here.
    env["PARALLEL_HOME"] = str(tmp_path / "parallel-home")
    os.makedirs(env["PARALLEL_HOME"], exist_ok=True)
    open(os.path.join(env["PARALLEL_HOME"], "will-cite"), "w").close()
    return subprocess.run(["bash", "-c", script], cwd=cwd, env=env, capture_output=True, text=True)


def test_readme_recipe_converts_and_retries_on_the_local_machine(tmp_path, cli):
    cards = tmp_path / "data" / "cards"
    (cards / "left").mkdir(parents=True)
    names = ["a.png", "B.PNG", os.path.join("left", "c.png")]
    for i, name in enumerate(names):
        lorimel.write(cards / name, fingerprint(seed=i))
    (cards / "left" / "d.png").write_bytes(b"not a png")

    script = recipe().replace("cd /data/cards", f"cd '{cards}'").replace("--sshloginfile nodes.txt",
                                                                          "--sshlogin :")
    first = run(script, tmp_path, tmp_path, cli)
    assert "lorimel-cli: ./left/d.png" in first.stderr
    wsq = tmp_path / "data" / "wsq"
    for name in names:
        out = wsq / (os.path.splitext(name)[0] + ".wsq")
        expected = tmp_path / "expected.wsq"
        lorimel.convert(cards / name, expected, ppi=500)
        assert out.read_bytes() == expected.read_bytes(), name
    assert not (wsq / "left" / "d.wsq").exists()

    # The retry line runs again only the job that failed.
    lorimel.write(cards / "left" / "d.png", fingerprint(seed=9))
    (wsq / "a.wsq").unlink()
    retry = [line for line in script.splitlines() if "--retry-failed" in line]
    assert len(retry) == 1
    again = run(retry[0], cards, tmp_path, cli)
    assert again.returncode == 0, again.stderr
    assert (wsq / "left" / "d.wsq").exists() and not (wsq / "a.wsq").exists()
