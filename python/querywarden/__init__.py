"""Check Cypher graph queries against a declared graph schema before they run."""

from importlib import resources as _resources

import _querywarden
from _querywarden import *  # noqa: F401,F403  (the extension's public names)

__all__ = [name for name in dir(_querywarden) if not name.startswith("_")] + ["example_schema"]


def example_schema():
    """Return the bundled example schema: a small movies-and-people graph."""
    text = _resources.files(__package__).joinpath("data/example_schema.json").read_text("utf-8")
    return _querywarden.Schema.from_json(text)
