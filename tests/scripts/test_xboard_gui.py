#!/usr/bin/env python3
"""The real interface: Debian's xboard, without a screen (Xvfb), plays a
two-game match Quorin against Quorin, each engine in its own directory,
pondering on, at ten seconds a game, and exits by itself. The saved PGN
must hold two finished games, and xboard's debug log no illegal move, no
false claim and no ping left unanswered."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import check, failures, finish, log_text, program, program_environment  # noqa: E402

EXE = program()


def find(name):
    return shutil.which(name) or shutil.which(name, path='/usr/games:/usr/bin:/usr/local/bin')


def start_display():
    """An X server on a free display number (Xvfb picks it and reports it)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen([find('Xvfb'), '-displayfd', str(write_end), '-screen', '0', '1024x768x24',
                               '-nolisten', 'tcp'], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b''
    with os.fdopen(read_end, 'rb') as reader:
        while not number.endswith(b'\n'):
            chunk = reader.read(1)
            if not chunk:
                break
            number += chunk
    return server, number.decode().strip()


def main():
    if not check('xboard and Xvfb installed (setup.sh installs them)', find('xboard') and find('Xvfb')):
        finish()
    with tempfile.TemporaryDirectory() as work:
        first = os.path.join(work, 'first')
        second = os.path.join(work, 'second')
        os.mkdir(first)
        os.mkdir(second)
        pgn = os.path.join(work, 'games.pgn')
        debug = os.path.join(work, 'xb.log')
        server, display = start_display()
        try:
            check('X display', display, display)
            # HOME: no settings file of the user's.
            env = program_environment({'DISPLAY': ':' + display, 'HOME': work})
            command = [find('xboard'), '-fcp', f'{EXE} xboard', '-fd', first, '-scp', f'{EXE} xboard', '-sd', second,
                       '-matchGames', '2', '-tc', '0:10', '-inc', '0', '-autoflag', '-noGUI', '-xexit', '-ponder',
                       '-saveSettingsOnExit', 'false', '-soundProgram', '', '-sgf', pgn, '-debug',
                       '-nameOfDebugFile', debug]
            try:
                match = subprocess.run(command, cwd=work, env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, timeout=110)
                check('xboard exits by itself', True)
                check('xboard exit code', match.returncode == 0, match.returncode)
            except subprocess.TimeoutExpired:
                check('xboard exits by itself', False, 'still running after 110 s')
        finally:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()

        games = open(pgn, errors='replace').read() if os.path.exists(pgn) else ''
        results = re.findall(r'^\[Result "([^"]*)"\]', games, re.M)
        check('two games saved', len(results) == 2, results)
        check('both games finished', all(r in ('1-0', '0-1', '1/2-1/2') for r in results), results)
        log = open(debug, errors='replace').read() if os.path.exists(debug) else ''
        check('debug log written', log)
        lines = log.splitlines()
        illegal = [l for l in lines if re.search(r'illegal', l, re.I)]
        check('no illegal move', not illegal, illegal[:5])
        false_claims = [l for l in lines if re.search(r'false|bad claim', l, re.I)]
        check('no false claim', not false_claims, false_claims[:5])
        for engine in ('first', 'second'):
            sent = [m.group(1) for m in re.finditer(rf'>{engine}\s*:\s*(.*)', log)]
            pongs = set(re.findall(rf'<{engine}\s*:\s*pong (\d+)', log))
            pings = [(i, line.split()[1]) for i, line in enumerate(sent) if re.match(r'ping \d+$', line)]
            check(f'{engine}: pings sent', pings, pings)
            # A ping that xboard sends just before "quit" is not waited for:
            # it leaves before the answer can arrive.
            missing = [number for i, number in pings
                       if number not in pongs and any(line != 'quit' for line in sent[i + 1:])]
            check(f'{engine}: every ping answered', not missing, missing)
            moves = re.findall(rf'<{engine}\s*:\s*move (\S+)', log)
            check(f'{engine}: moves played', moves)
        hits = sum(log_text(directory).count('predicted move made.') for directory in (first, second))
        check('pondering: a predicted move came', hits > 0, hits)
        if failures:
            sys.stdout.write(''.join(lines[-40:]) and '\n'.join(lines[-40:]) + '\n')
    finish()


if __name__ == '__main__':
    main()
