"""Builds the core's C++ test programs with CMake and runs them with CTest.

The core (schema, parser, tree, validator, generator) has behaviour Python cannot observe, such as
the pair tree and the agreement of the parser's engine paths; those tests live in tests/cpp.

Building them takes minutes, so a first `python -m pytest` leaves them out. They run once their
build directory (build/cpp-tests, or QW_CPP_TESTS_BUILD) exists, or when QW_CPP_TESTS=1 asks for
them (as CI does); the build then shows its progress on the terminal. QW_CPP_TESTS=0 leaves them
out. Without CMake or GoogleTest they skip, or fail where QW_CPP_TESTS=1.
"""

import contextlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
from typing import Any, Callable, List, Optional

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("QW_CPP_TESTS_BUILD") or ROOT / "build" / "cpp-tests")
REQUESTED = os.environ.get("QW_CPP_TESTS")
HOW = ("QW_CPP_TESTS=1 python -m pytest tests/test_core_cpp.py builds and runs them (CMake, "
       "GoogleTest, a few minutes)")

# A build tool's progress line: Ninja's "[12/54] ..." or Make's "[ 22%] ...".
PROGRESS = re.compile(r"^\[\s*(\d+)(?:/(\d+)|%)\]")


def _unavailable(reason: str) -> None:
    """Skip, or fail when QW_CPP_TESTS=1 asks for the tests."""
    if REQUESTED == "1":
        pytest.fail(f"QW_CPP_TESTS=1, but {reason}", pytrace=False)
    pytest.skip(reason)


def _run(cmd: List[str], show: Optional[Callable[[str], None]] = None) -> str:
    """Runs a command in the repository; its output, or a failure with the output's end.
    `show` receives each progress line of a build as it comes."""
    proc = subprocess.Popen(cmd, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, errors="replace")
    assert proc.stdout is not None
    lines = []
    for line in proc.stdout:
        lines.append(line)
        if show is not None and PROGRESS.match(line):
            show(line.rstrip("\n"))
    output = "".join(lines)
    if proc.wait() != 0:
        if "Could NOT find GTest" in output:
            _unavailable("GoogleTest is not installed (CMake cannot find GTest; e.g. Debian's "
                         "libgtest-dev)")
        pytest.fail(f"{' '.join(cmd)}\n{output[-12000:]}", pytrace=False)
    return output


def _progress(request: Any) -> Callable[[str], None]:
    """Writes build progress to the terminal: every tenth of the way, and the last step."""
    plugins = request.config.pluginmanager
    reporter = plugins.getplugin("terminalreporter")
    capture = plugins.getplugin("capturemanager")
    shown = {"tenth": -1}

    def show(line: str) -> None:
        match = PROGRESS.match(line)
        assert match is not None
        done, total = int(match.group(1)), int(match.group(2) or 100)
        tenth = 10 * done // max(total, 1)
        if reporter is None or (tenth <= shown["tenth"] and done != total):
            return
        shown["tenth"] = tenth
        # Past the capture of the test's output, which would hold the line until the end.
        with capture.global_and_fixture_disabled() if capture else contextlib.nullcontext():
            reporter.write_line(f"core C++ tests: {line}")

    return show


def test_core_ctest(request: Any) -> None:
    if REQUESTED == "0":
        pytest.skip("QW_CPP_TESTS=0")
    if REQUESTED != "1" and not (BUILD / "CMakeCache.txt").is_file():
        pytest.skip(f"the core's C++ tests are not built: {HOW}")
    if shutil.which("cmake") is None:
        _unavailable("cmake is not installed")
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    _run(["cmake", "-S", str(ROOT), "-B", str(BUILD), *generator, "-DQW_TESTS=ON",
          "-DQW_PYTHON=OFF", f"-DQW_WERROR={os.environ.get('QW_WERROR', 'OFF')}"])
    _run(["cmake", "--build", str(BUILD), "--parallel", str(os.cpu_count() or 1)],
         show=_progress(request))
    _run(["ctest", "--test-dir", str(BUILD), "--output-on-failure"])


# A stand-in for cmake whose configure step cannot find GoogleTest.
NO_GTEST_CMAKE = """#!/bin/sh
echo "CMake Error at CMakeLists.txt:1 (find_package):"
echo "  Could NOT find GTest (missing: GTEST_LIBRARY GTEST_INCLUDE_DIR GTEST_MAIN_LIBRARY)"
exit 1
"""


@pytest.mark.skipif(os.name != "posix", reason="runs a shell script as cmake")
@pytest.mark.parametrize("cmake, built, requested, outcome, reason", [
    (False, False, "", "skipped", "the core's C++ tests are not built: " + HOW),
    (False, False, "1", "failed", "QW_CPP_TESTS=1, but cmake is not installed"),
    (True, True, "", "skipped", "GoogleTest is not installed (CMake cannot find GTest"),
    (True, False, "1", "failed", "QW_CPP_TESTS=1, but GoogleTest is not installed"),
], ids=["not-built", "no-cmake-required", "no-gtest", "no-gtest-required"])
def test_missing_tools_skip_unless_required(tmp_path, cmake, built, requested, outcome, reason):
    tools = tmp_path / "bin"
    tools.mkdir()
    if cmake:
        (tools / "cmake").write_text(NO_GTEST_CMAKE)
        (tools / "cmake").chmod(0o755)
    build = tmp_path / "build"
    if built:
        build.mkdir()
        (build / "CMakeCache.txt").write_text("")
    env = {**os.environ, "PATH": str(tools), "QW_CPP_TESTS": requested,
           "QW_CPP_TESTS_BUILD": str(build)}
    proc = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-rsf", "-p", "no:cacheprovider",
         f"{__file__}::test_core_ctest"],
        env=env, capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert f"1 {outcome}" in proc.stdout, proc.stdout + proc.stderr
    assert reason in proc.stdout, proc.stdout
