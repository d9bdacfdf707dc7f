# SPDX-License-Identifier: MIT
"""python3 -m count_reflections [--library PATH] [--] [MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE]"""
import sys

from count_reflections import PROGRAM, main

try:
    status = main(sys.argv[1:])
except KeyboardInterrupt:
    status = 130
except Exception as error:  # noqa: BLE001 - a command line prints no traceback
    try:
        sys.stderr.write(f"{PROGRAM}: internal error: {type(error).__name__}: {error}\n")
    except Exception:  # noqa: BLE001
        pass
    status = 1
sys.exit(status)
