#!/usr/bin/env python3
"""Starts the test server; see server.py for the options."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from testserver.server import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
