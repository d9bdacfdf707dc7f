# SPDX-License-Identifier: MIT
"""Strict argument types for the command lines of the bench and tool scripts
(argparse's type=): each refuses a malformed or out-of-range value with a
message that argparse prefixes with the argument's name, and exit status 2.

    import arguments
    parser.add_argument("--jobs", type=arguments.positive_int)
"""
import argparse
import math
import os
import re


def positive_int(text):
    """A decimal integer of at least 1."""
    if not re.fullmatch(r"\+?[0-9]+", text, re.ASCII) or int(text) < 1:
        raise argparse.ArgumentTypeError(f"not a positive integer: {text!r}")
    return int(text)


def non_negative_int(text):
    """A decimal integer of at least 0."""
    if not re.fullmatch(r"\+?[0-9]+", text, re.ASCII):
        raise argparse.ArgumentTypeError(f"not a non-negative integer: {text!r}")
    return int(text)


def positive_seconds(text):
    """A finite number of seconds above 0."""
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not (math.isfinite(value) and value > 0) or text.strip() != text:
        raise argparse.ArgumentTypeError(f"not a positive number of seconds: {text!r}")
    return value


def regex(text):
    """A regular expression that compiles."""
    try:
        re.compile(text)
    except re.error as error:
        raise argparse.ArgumentTypeError(f"not a regular expression ({error}): {text!r}") from None
    return text


def directory(text):
    """An existing directory."""
    if not os.path.isdir(text):
        raise argparse.ArgumentTypeError(f"no such directory: {text!r}")
    return text


def existing_file(text):
    """An existing file."""
    if not os.path.isfile(text):
        raise argparse.ArgumentTypeError(f"no such file: {text!r}")
    return text
