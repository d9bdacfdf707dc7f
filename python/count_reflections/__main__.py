# SPDX-License-Identifier: MIT
"""python3 -m count_reflections [--library PATH] [--] [MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE]"""
import os
import signal
import sys

from count_reflections import PROGRAM, main


def _die_by_sigint():
    """Ends the process by SIGINT at its default action, as a program that
    Ctrl-C interrupted does, so that the shell sees the death by the signal
    (a shell loop stops at the first Ctrl-C; an exit status of 130 would
    only look alike).  Exit status 130 where the signal cannot be raised."""
    try:
        sys.stdout.flush()
    except Exception:  # noqa: BLE001 - a closed or broken output changes nothing here
        pass
    try:
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGINT)
    except (OSError, ValueError):
        pass
    os._exit(130)


try:
    status = main(sys.argv[1:])
except KeyboardInterrupt:
    _die_by_sigint()
except Exception as error:  # noqa: BLE001 - a command line prints no traceback
    try:
        sys.stderr.write(f"{PROGRAM}: internal error: {type(error).__name__}: {error}\n")
    except Exception:  # noqa: BLE001
        pass
    status = 1
sys.exit(status)
