"""Start a throwaway Neo4j 5.26 server, with APOC core, for the tests (the ``neo4j_server`` fixture), the
evaluation scripts and the function-table generator.

The server is the small Java program in ``neo4j/`` beside this file (an in-process Neo4j with
Bolt on a free localhost port, no authentication, data in a temporary folder). Maven builds it
into ``build/neo4j`` on first use, offline when its dependencies are already cached;
``python tests/support/neo4j_server.py build`` builds it ahead (as CI does).

>>> with neo4j_server() as uri:  # doctest: +SKIP
...     print(uri)
bolt://127.0.0.1:41234
"""

from __future__ import annotations

import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path
from typing import IO

REPO = Path(__file__).resolve().parents[2]
PROJECT = Path(__file__).resolve().parent / "neo4j"
BUILD = REPO / "build" / "neo4j"
MAIN_CLASS = "querywarden.neo4j.TestServer"

# A small heap, and only the quick JIT compiler: the server holds tiny graphs, and on two busy
# cores the optimising compiler's threads double the start-up time (about 5 s instead of 10 s).
JVM_OPTIONS = ["-Xms128m", "-Xmx1g", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1"]

PLUGINS = BUILD / "plugins"  # APOC core, copied there by the build
_STAMP = BUILD / "built.stamp"
_CLASSPATH = BUILD / "classpath.txt"


class Neo4jUnavailable(RuntimeError):
    """Java 17+ or Maven is missing, so the server cannot be built or run here."""


class Neo4jServerError(RuntimeError):
    """The server could not be built or did not start; the message holds the output's tail."""


def find_tools() -> tuple[str, str]:
    """Return the paths of ``java`` and ``mvn``; raise Neo4jUnavailable if either (or javac) is
    missing or the JDK is older than 17."""
    found = {name: shutil.which(name) for name in ("java", "javac", "mvn")}
    missing = [name for name, path in found.items() if path is None]
    if missing:
        names = ", ".join(missing)
        raise Neo4jUnavailable(f"not on PATH: {names} (Neo4j needs a JDK 17 and Maven)")
    java, mvn = found["java"], found["mvn"]
    assert java is not None and mvn is not None
    version = subprocess.run(
        [java, "-XshowSettings:properties", "-version"], capture_output=True, text=True
    ).stderr
    for line in version.splitlines():
        if line.strip().startswith("java.specification.version ="):
            major = line.split("=", 1)[1].strip()
            if not major.isdigit() or int(major) < 17:
                raise Neo4jUnavailable(f"Neo4j 5.26 needs Java 17 or later, found Java {major}")
    return java, mvn


def _tail(text: str, lines: int = 40) -> str:
    return "\n".join(text.rstrip().splitlines()[-lines:])


def _is_built() -> bool:
    if not _STAMP.exists() or not _CLASSPATH.exists():
        return False
    built = _STAMP.stat().st_mtime
    sources = [PROJECT / "pom.xml", *PROJECT.joinpath("src").rglob("*.java")]
    if any(source.stat().st_mtime > built for source in sources):
        return False
    return PLUGINS.is_dir() and all(Path(entry).exists() for entry in _classpath_entries())


def _classpath_entries() -> list[str]:
    return [entry for entry in _CLASSPATH.read_text().strip().split(os.pathsep) if entry]


def build(mvn: str | None = None) -> str:
    """Build the server if its sources changed since the last build; return its class path.

    Tries Maven offline first (dependencies cached in ~/.m2), then online. Raises
    Neo4jServerError with Maven's output when both fail.
    """
    if mvn is None:
        mvn = find_tools()[1]
    if not _is_built():
        failures = []
        for offline in (True, False):
            command = [mvn, "-B", "-q", *(["-o"] if offline else []), "compile"]
            done = subprocess.run(
                command, cwd=PROJECT, stdin=subprocess.DEVNULL, capture_output=True, text=True
            )
            if done.returncode == 0:
                break
            failures.append(f"$ {' '.join(command)}\n{_tail(done.stdout + done.stderr)}")
        else:
            raise Neo4jServerError("building the Neo4j test server failed:\n" + "\n".join(failures))
        _STAMP.touch()
    return os.pathsep.join([str(BUILD / "classes"), *_classpath_entries()])


@contextmanager
def neo4j_server(
    start_timeout: float = 180.0, jvm_options: list[str] | None = None
) -> Iterator[str]:
    """Build (if needed) and start a fresh server; yield its ``bolt://127.0.0.1:PORT`` URI; stop it.

    ``jvm_options`` replaces JVM_OPTIONS. Raises Neo4jUnavailable when Java or Maven is missing,
    Neo4jServerError when the build fails or no ready line comes within ``start_timeout`` seconds
    (the message holds the server's output tail).
    """
    java, mvn = find_tools()
    classpath = build(mvn)
    options = JVM_OPTIONS if jvm_options is None else jvm_options
    command = [java, *options, f"-Dquerywarden.plugins={PLUGINS}", "-cp", classpath, MAIN_CLASS]
    with tempfile.TemporaryFile(mode="w+", prefix="qw-neo4j-log-") as log:
        process = subprocess.Popen(
            command,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=log,
            text=True,
        )
        try:
            uri = _wait_ready(process, start_timeout, log)
            yield uri
        finally:
            _stop(process)


def _wait_ready(process: subprocess.Popen[str], timeout: float, log: IO[str]) -> str:
    """Return the URI from the server's ready line; other lines (JVM warnings) are kept for the
    error message."""
    lines: queue.Queue[str | None] = queue.Queue()

    def pump() -> None:
        assert process.stdout is not None
        for line in process.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=pump, daemon=True).start()
    deadline = time.monotonic() + timeout
    seen: list[str] = []
    while True:
        try:
            line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            problem = f"no ready line within {timeout:.0f} s"
            break
        if line is None:
            process.wait()
            problem = f"the server exited with code {process.returncode} before it was ready"
            break
        if line.startswith("READY "):
            return line.split()[1]
        seen.append(line)
    log.flush()
    log.seek(0)
    output = _tail("".join(seen) + log.read())
    raise Neo4jServerError(f"Neo4j test server: {problem}; its output ends with:\n{output}")


def _stop(process: subprocess.Popen[str]) -> None:
    """Close the server's stdin (its signal to shut down), then escalate if it lingers."""
    try:
        if process.stdin is not None:
            process.stdin.close()
    except OSError:
        pass
    for escalate in (None, process.terminate, process.kill):
        if escalate is not None:
            escalate()
        try:
            process.wait(timeout=60)
            return
        except subprocess.TimeoutExpired:
            continue


if __name__ == "__main__":
    if sys.argv[1:] != ["build"]:
        raise SystemExit("usage: python tests/support/neo4j_server.py build")
    build()
