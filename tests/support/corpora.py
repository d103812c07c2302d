"""The shared query corpora: the one place that says where they are, for the tests, benchmarks,
fuzzers and evaluation scripts alike.

The directory is ``$QW_CORPORA`` when set and not empty, else ``../shared/corpora`` beside the
repository. It holds ``opencypher_tck_queries.json``, ``text2cypher_sample.json`` and
``direction_competition_examples.json``; whoever reads them skips when they are absent.

Run as a script it prints the directory, for shell scripts and CMake:
``python tests/support/corpora.py``.
"""

from __future__ import annotations

import json
import os
from pathlib import Path

ENVIRONMENT_VARIABLE = "QW_CORPORA"
REPO = Path(__file__).resolve().parents[2]
DEFAULT = REPO.parent / "shared" / "corpora"


def corpora_dir() -> Path:
    """The corpora directory (which may not exist)."""
    chosen = os.environ.get(ENVIRONMENT_VARIABLE)
    return Path(chosen) if chosen else DEFAULT


def load_queries(root: Path | None = None) -> dict[str, list[str]]:
    """Each corpus's distinct query texts, in first-seen order: the openCypher TCK's queries, the
    text2cypher rows' queries, and the direction rows' statements and corrected queries."""
    root = corpora_dir() if root is None else root
    tck = json.loads((root / "opencypher_tck_queries.json").read_text("utf-8"))
    t2c = json.loads((root / "text2cypher_sample.json").read_text("utf-8"))
    direction = json.loads((root / "direction_competition_examples.json").read_text("utf-8"))
    corpora = {
        "opencypher_tck": [row["query"] for row in tck],
        "text2cypher": [row["cypher"] for row in t2c["rows"]],
        "direction": [row["statement"] for row in direction["rows"]]
        + [row["correct_query"] for row in direction["rows"] if row["correct_query"]],
    }
    return {name: list(dict.fromkeys(texts)) for name, texts in corpora.items()}


if __name__ == "__main__":
    print(corpora_dir())
