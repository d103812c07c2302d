"""Builds the core's C++ test programs with CMake and runs them with CTest.

The core (schema, parser, tree, validator, generator) has behaviour Python cannot observe, such as
the pair tree and the agreement of the parser's engine paths; those tests live in tests/cpp.
"""

import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "cpp-tests"


def _run(cmd):
    proc = subprocess.run(cmd, cwd=ROOT, capture_output=True, text=True)
    assert proc.returncode == 0, f"{' '.join(map(str, cmd))}\n{proc.stdout[-6000:]}\n{proc.stderr[-6000:]}"
    return proc


@pytest.mark.skipif(shutil.which("cmake") is None, reason="cmake is not installed")
def test_core_ctest():
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    _run(
        ["cmake", "-S", str(ROOT), "-B", str(BUILD), *generator, "-DQW_TESTS=ON", "-DQW_PYTHON=OFF",
         f"-DQW_WERROR={os.environ.get('QW_WERROR', 'OFF')}"]
    )
    _run(["cmake", "--build", str(BUILD), "--parallel", str(os.cpu_count() or 1)])
    _run(["ctest", "--test-dir", str(BUILD), "--output-on-failure"])
