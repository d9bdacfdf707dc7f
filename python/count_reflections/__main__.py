# SPDX-License-Identifier: MIT
"""python3 -m count_reflections MAX_SHELL SCALE_X SCALE_Y SCALE_Z RADIUS RADIUS_SCALE"""
import sys

from count_reflections import main

sys.exit(main(sys.argv[1:]))
