#!/usr/bin/env python3
"""Checks that includes run one way only between the source folders:
platform <- core <- book, tablebases, epd <- interface.

A file may include headers of its own level and of the levels below it, so
platform/ includes nothing of the project outside platform/. Prints every
offending include and exits with 1 when there is one.

usage: check_layers.py [source-root]"""
import os
import re
import sys

# Folder -> its level; a file may include folders of its own level or below.
LEVELS = {'platform': 0, 'core': 1, 'book': 2, 'tablebases': 2, 'epd': 2, 'interface': 3}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def violations(root):
    found = []
    for folder, level in LEVELS.items():
        directory = os.path.join(root, folder)
        if not os.path.isdir(directory):
            continue
        for name in sorted(os.listdir(directory)):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    target_folder = target.split('/')[0] if '/' in target else folder
                    target_level = LEVELS.get(target_folder)
                    if target_level is None or target_level > level:
                        found.append(f'{folder}/{name}:{number}: includes "{target}"')
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    found = violations(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
