#!/usr/bin/env python3
"""The platform layer of this system through its header alone: pipe
polling, clocks, aligned memory, file claims and shell lines (the check
program beside the program under test, tests/platform)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import check, finish, program, run_platform_check  # noqa: E402

for host_pipe in (False, True):
    out, code = run_platform_check([os.path.join(os.path.dirname(program()), 'platform_check')], host_pipe=host_pipe)
    check(f'platform check passes (pipe from the test: {host_pipe})', code == 0 and out.endswith('platform layer: ok\n'),
          (code, out))
finish('platform layer: ok')
