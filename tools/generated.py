"""The one policy of the generators in this folder: each writes a file that is checked in, and
with ``--check`` writes nothing and fails when the checked-in file differs from what it would
write (CI runs every generator's ``--check``).

A generator calls ``main(output, render)``, where ``render`` returns the file's whole text.
"""

from __future__ import annotations

import argparse
import difflib
import sys
from collections.abc import Callable
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Lines of the difference shown when a check fails.
SHOWN_DIFF_LINES = 20


def main(output: Path, render: Callable[[], str], description: str) -> int:
    """Parse the command line (``--check``), then write ``output`` or compare it; return the exit
    status: 0 written or up to date, 1 different (or missing)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--check", action="store_true",
                        help="compare with the checked-in file instead of writing it")
    args = parser.parse_args()
    text = render()
    name = output.relative_to(ROOT)
    if not args.check:
        output.write_text(text, "utf-8")
        print(f"wrote {name}")
        return 0
    existing = output.read_text("utf-8") if output.exists() else ""
    if existing == text:
        print(f"{name}: up to date")
        return 0
    diff = difflib.unified_diff(existing.splitlines(), text.splitlines(), f"{name} (checked in)",
                                f"{name} (generated)", lineterm="", n=0)
    shown = list(diff)
    print(f"{name}: differs from what {Path(sys.argv[0]).name} writes; run it without --check")
    print("\n".join(shown[:SHOWN_DIFF_LINES]))
    if len(shown) > SHOWN_DIFF_LINES:
        print(f"... ({len(shown) - SHOWN_DIFF_LINES} more lines of difference)")
    return 1
