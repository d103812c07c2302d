"""Allows ``python -m querywarden``, the same as the ``querywarden`` command."""

from querywarden.cli import entry

if __name__ == "__main__":
    entry()
