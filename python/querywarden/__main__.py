"""Allows ``python -m querywarden``."""

import sys

from querywarden.cli import main

if __name__ == "__main__":
    sys.exit(main())
