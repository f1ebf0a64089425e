#!/usr/bin/env python3
"""The "bench" command: six dots, the three summary lines, and a node total
that must equal tests/data/bench_signature.txt.

The total is the same for the 64-bit and the 32-bit program. A change that
moves it updates the file in the same commit, and the commit message says
why the search changed.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import failures, finish, program, program_environment  # noqa: E402

SIGNATURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'bench_signature.txt')

with open(SIGNATURE) as f:
    expected_nodes = int(f.read().split()[0])

# Standard input stays open while the benchmark runs: its end would stop the
# searches (a scripted session ends with its input).
with tempfile.TemporaryDirectory() as work:
    engine = subprocess.Popen([program()], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=work,
                              env=program_environment())
    engine.stdin.write(b'bench\n')
    engine.stdin.flush()
    out = ''
    for raw in engine.stdout:
        out += raw.decode(errors='replace')
        if out.endswith('\n') and 'Total elapsed time:' in out:
            break
    engine.stdin.write(b'quit\n')
    engine.stdin.close()
    out += engine.stdout.read().decode(errors='replace')
    returncode = engine.wait(timeout=60)

pattern = re.compile(r'White\(1\): Running benchmark\. \. \.\n\.\.\.\.\.\.\n'
                     r'Total nodes: (\d+)\n'
                     r'Raw nodes per second: \d+\.\d{6}\n'
                     r'Total elapsed time: \d+\.\d{6}\n'
                     r'White\(1\): $')
match = pattern.search(out)
if returncode != 0:
    failures.append(f'exit code {returncode}')
if not match:
    failures.append(f'output does not have the bench form:\n{out}')
elif int(match.group(1)) != expected_nodes:
    failures.append(f'Total nodes {match.group(1)}, signature {expected_nodes}: the search changed; '
                    'update tests/data/bench_signature.txt and say why in the commit message')
finish(f'bench: {expected_nodes} nodes as signed')
