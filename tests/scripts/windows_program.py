#!/usr/bin/env python3
"""A Windows program (quorin.exe or quorin32.exe) under wine against the
Linux program of the same width:
a piped console session (perft, moves, a search to a fixed depth, the
board), an xboard handshake with one searched move, and the benchmark. The
output must be the same apart from timings; "quit" ends each with exit code
0. Checks of the Windows layer alone follow: the platform check program
(tests/platform) built beside the program, log numbering by exclusive file
creation, a "!" line through the command processor.

Run as `python3 windows_program.py <quorin> <quorin.exe>` (or `<quorin32>
<quorin32.exe>`). Wine runs in a prefix of its own in a scratch directory,
without a display: a 64-bit prefix for the x86-64 program, a 32-bit one
(WINEARCH=win32) for the x86 program, which needs Debian's wine32:i386."""
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import (check, failures, finish, program, program_environment, run_platform_check,  # noqa: E402
                                 run_tests)

WINDOWS_PROGRAM = os.path.abspath(sys.argv[2])
SIGNATURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'bench_signature.txt')


def is_32_bit(path):
    """True for a PE32 file (x86), from the machine field of its header."""
    with open(path, 'rb') as f:
        head = f.read(4096)
    start = int.from_bytes(head[0x3c:0x40], 'little')
    return head[start:start + 4] == b'PE\0\0' and int.from_bytes(head[start + 4:start + 6], 'little') == 0x14c


WIDE = not is_32_bit(WINDOWS_PROGRAM)


def find_wine():
    # The loader of the program's width: "wine" may start either.
    name = 'wine64' if WIDE else 'wine'
    for path in (f'/usr/lib/wine/{name}', shutil.which(name)):
        if path and os.access(path, os.X_OK):
            return path
    return None


WINE = find_wine()
PREFIX = tempfile.mkdtemp(prefix='quorin-wine-')
# No debug channels, no display, and neither the .NET nor the HTML runtime
# offered for download while the prefix is made.
WINE_ENV = {'WINEPREFIX': PREFIX, 'WINEARCH': 'win64' if WIDE else 'win32', 'WINEDEBUG': '-all',
            'WINEDLLOVERRIDES': 'mscoree,mshtml='}


def wine_environment():
    env = program_environment(WINE_ENV)
    env.pop('DISPLAY', None)
    return env


def run(command, lines, env, wait_for=None, later=(), timeout=120):
    """Runs command in a fresh directory with lines on standard input, which
    stays open until the program ends, so that no search meets the end of
    its input. With wait_for, the lines of later follow once the output
    holds a line matching it. Returns (output, exit code, files left)."""
    with tempfile.TemporaryDirectory() as work:
        proc = subprocess.Popen(command, cwd=work, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        arrived = queue.Queue()

        def read():
            for raw in proc.stdout:
                arrived.put(raw)
            arrived.put(None)
        threading.Thread(target=read, daemon=True).start()
        proc.stdin.write(''.join(line + '\n' for line in lines).encode())
        proc.stdin.flush()
        out = b''
        deadline = time.time() + timeout
        pending = list(later)
        pattern = re.compile(wait_for.encode(), re.M) if wait_for else None
        while True:
            try:
                raw = arrived.get(timeout=max(deadline - time.time(), 0))
            except queue.Empty:
                proc.kill()
                break
            if raw is None:
                break
            out += raw
            if pending and pattern.search(out):
                proc.stdin.write(''.join(line + '\n' for line in pending).encode())
                proc.stdin.flush()
                pending = []
        try:
            code = proc.wait(timeout=max(deadline - time.time(), 1))
        except subprocess.TimeoutExpired:
            proc.kill()
            code = None
        proc.stdin.close()
        return out.decode(errors='replace'), code, sorted(os.listdir(work))


def on_linux(lines, **kw):
    return run([program()], lines, program_environment(), **kw)


def windows_command():
    """The Windows program under wine, fed through a pipe made by Windows (wine cannot
    tell how much waits in a pipe of the host system)."""
    relay = os.path.join(os.path.dirname(WINDOWS_PROGRAM), 'pipe_relay.exe')
    return [WINE, relay, 'Z:' + WINDOWS_PROGRAM.replace('/', '\\')]


def on_windows(lines, **kw):
    return run(windows_command(), lines, wine_environment(), **kw)


# Fields that hold measured times (and rates from them); everything else is
# a result of the search and must agree.
TIMINGS = [
    (r'(time=|elap=|time used:|time surplus)(\s*)-?(\d+:\d\d|\d+\.\d\d)', r'\1\2T'), (r'nps=\s*[\d.]+[KM]?', 'nps=R'),
    (r'Raw nodes per second: [\d.]+', 'Raw nodes per second: R'), (r'Total elapsed time: [\d.]+', 'Total elapsed time: T'),
    # xboard thinking line: depth, score, time in centiseconds, nodes, moves.
    (r'^(\t? *\d+ +-?\d+) +\d+( +\d+ )', r'\1 T\2'),
]


def without_timings(text):
    for pattern, replacement in TIMINGS:
        text = re.sub(pattern, replacement, text, flags=re.M)
    return text


def compare(name, lines, **kw):
    """Runs lines on both programs; both end with exit code 0 and agree."""
    linux, linux_code, _ = on_linux(lines, **kw)
    windows, windows_code, _ = on_windows(lines, **kw)
    check(f'{name}: Linux exit code 0', linux_code == 0, linux_code)
    check(f'{name}: Windows exit code 0', windows_code == 0, windows_code)
    a, b = without_timings(linux).splitlines(), without_timings(windows).splitlines()
    first = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), None)
    if first is None and len(a) != len(b):
        first = min(len(a), len(b))
    check(f'{name}: the same output apart from timings', first is None,
          first is not None and (first, a[first:first + 3], b[first:first + 3]))
    return linux, windows


def test_prefix():
    # The first start makes the prefix; it must end by itself without a display.
    done = subprocess.run([WINE, 'wineboot', '--init'], env=wine_environment(), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=180)
    check('wine prefix made', done.returncode == 0, done.stderr[-300:])


def test_console_session():
    _, windows = compare('console session', [
        'perft 4', 'ponder off', 'sd 5', 'e4', 'Nf3', 'score', 'display', 'input log.001', 'quit'])
    check('console session: perft 4 of the start position', 'total moves=197281' in windows, windows[:400])
    check('console session: the own log file is no command file', "log.001 is the program's own log" in windows,
          windows[-300:])
    check('console session: two replies searched', len(re.findall(r'^\a?Black\(\d\): \S+', windows, re.M)) == 2,
          windows[-600:])


def test_xboard_move():
    # No pondering: a ponder search would last until "quit" comes.
    # Every iteration's thinking line (nodes and moves) is shown and compared.
    _, windows = compare('xboard handshake', ['xboard', 'protover 2', 'new', 'easy', 'noise 0', 'sd 5', 'post', 'e2e4'],
                         wait_for=r'^move ', later=['quit'])
    check('xboard: thinking lines to depth 5', re.search(r'^\t 5 +-?\d+ +\d+ +\d+ +1\. \.\.\. ', windows, re.M),
          windows[-400:])
    check('xboard: the feature list ends', 'feature done=1' in windows, windows[:400])
    check('xboard: one searched move', len(re.findall(r'^move \S+$', windows, re.M)) == 1, windows[-400:])


def test_bench_signature():
    with open(SIGNATURE) as f:
        expected = f.read().split()[0]
    windows, code, _ = on_windows(['bench'], wait_for=r'^Total elapsed time:', later=['quit'], timeout=300)
    check('bench: exit code 0', code == 0, code)
    nodes = re.search(r'^Total nodes: (\d+)$', windows, re.M)
    check('bench: the signature', nodes and nodes.group(1) == expected, windows[-300:])


def test_parallel_search():
    # Helper threads started through the Windows layer find the mate in two.
    out, code, _ = on_windows(['mt 4', 'ponder off', 'setboard r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq',
                               'sd 8', 'go'], wait_for=r'^mate in 2 moves', later=['quit'])
    check('mt 4: three helpers started', 'starting thread 3' in out, out[-600:])
    check('mt 4: the mate in two', 'mate in 2 moves.' in out and re.search(r'^\a?White\(1\): Nf6\+', out, re.M),
          out[-600:])
    check('mt 4: exit code 0', code == 0, code)


def test_windows_layer():
    # The layer through its header alone (tests/platform), built beside
    # the program; it polls a pipe made by Windows.
    # On a pipe of the host, which wine cannot be asked about, the layer
    # reads ahead on a thread of its own.
    for host_pipe in (False, True):
        out, code = run_platform_check([WINE, os.path.join(os.path.dirname(WINDOWS_PROGRAM), 'platform_check.exe')],
                                       wine_environment(), host_pipe)
        check(f'platform check passes (pipe of the host: {host_pipe})', code == 0 and out.endswith('platform layer: ok\n'),
              (code, out))
    # xboard on a pipe of the host (as Linux xboard gives wine's programs): a
    # search long enough to poll its input still ends with its move.
    out, code, _ = run([WINE, WINDOWS_PROGRAM], ['xboard', 'protover 2', 'new', 'easy', 'sd 9', 'e2e4'],
                       wine_environment(), wait_for=r'^move ', later=['quit'], timeout=60)
    check('pipe of the host: the move and exit code 0', re.search(r'^move \S+$', out, re.M) and code == 0,
          (code, out[-300:]))
    # Each start claims the next free log number by creating the file anew.
    with tempfile.TemporaryDirectory() as work:
        for _ in range(2):
            subprocess.run(windows_command(), cwd=work, env=wine_environment(), input=b'quit\n',
                           capture_output=True, timeout=60)
        logs = sorted(n for n in os.listdir(work) if n.startswith('log.'))
        check('two starts: log.001 and log.002', logs == ['log.001', 'log.002'], logs)
    # A "!" line runs through the command processor, which prints into the
    # program's output; the session goes on after it.
    out, code, _ = on_windows(['!echo shell line', 'perft 2', 'quit'])
    check('"!" line: the command ran', re.search(r'^(White\(1\): )?shell line\r?$', out, re.M), out)
    check('"!" line: the session goes on', 'total moves=400' in out and code == 0, (code, out[-200:]))


if not WINE:
    failures.append('no wine program found for this program (wine64, or wine32:i386 for quorin32.exe)')
    finish()
try:
    run_tests([test_prefix, test_console_session, test_xboard_move, test_bench_signature, test_parallel_search,
               test_windows_layer],
              f'{os.path.basename(WINDOWS_PROGRAM)} under wine agrees with the Linux program')
finally:
    wineserver = os.path.join(os.path.dirname(os.path.realpath(WINE)), 'wineserver')
    if os.access(wineserver, os.X_OK):
        # The server writes the prefix's registry as it ends: wait for that.
        for option in ('-k', '-w'):
            subprocess.run([wineserver, option], env=wine_environment(), capture_output=True, timeout=30)
    shutil.rmtree(PREFIX, ignore_errors=True)
