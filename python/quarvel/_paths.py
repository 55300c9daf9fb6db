"""The run files a function is given: one path alone, or any iterable of
them, each as str, bytes or path-like; and names given the same way."""

import os


def path_list(paths):
    """The paths as a list of strings (a name that is not UTF-8 as os.fsdecode
    gives it); one path alone stands for a list of it."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    return [os.fsdecode(path) for path in paths]


def name_list(names):
    """The names as a list: one name alone stands for a list of it, as one
    path does, where iterating it would give its letters."""
    if isinstance(names, str):
        return [names]
    return list(names)
