#!/usr/bin/env python3
"""Includes run one way between the source folders (tools/check_layers.py):
the source tree passes, and made-up trees with a core file that includes an
interface header, or a platform file that includes a core header, fail."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import check, finish  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..'))
CHECKER = os.path.join(ROOT, 'tools', 'check_layers.py')


def run(root):
    result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    return result.returncode, result.stdout


code, out = run(ROOT)
check('source tree', code == 0 and out == '', out)

# (file, its text, offending line reported or None when allowed)
cases = [
    ('core/search.cpp', '#include "core/board.h"\n#include "interface/input.h"\n', 'core/search.cpp:2'),
    ('core/iterate.cpp', '#include "tablebases/probe.h"\n', 'core/iterate.cpp:1'),
    ('platform/posix.cpp', '#include <cstdio>\n#include "core/types.h"\n', 'platform/posix.cpp:2'),
    ('platform/posix.cpp', '#include "platform/platform.h"\n#include "types.h"\n', None),
    ('book/book.cpp', '#include "interface/session.h"\n', 'book/book.cpp:1'),
    ('book/book.cpp', '#include "core/board.h"\n#include "platform/platform.h"\n', None),
    ('interface/main.cpp', '#include "book/book.h"\n#include "epd/glue.h"\n#include "core/board.h"\n', None),
    ('epd/kit.cpp', '#  include "interface/commands.h"\n', 'epd/kit.cpp:1'),
]
for name, text, offending in cases:
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, os.path.dirname(name)))
        with open(os.path.join(tree, name), 'w') as f:
            f.write(text)
        code, out = run(tree)
        if offending:
            check(name, code == 1 and out.startswith(offending + ':') and len(out.splitlines()) == 1, out)
        else:
            check(name, code == 0 and out == '', out)

finish()
