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

EXE = os.path.abspath(sys.argv[1])
failures = []


def check(name, condition, detail=''):
    if not condition:
        failures.append(f'{name}: {detail!r}')
    return condition


def find(program):
    return shutil.which(program) or shutil.which(program, path='/usr/games:/usr/bin:/usr/local/bin')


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
        print('FAIL', failures[0])
        sys.exit(1)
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
            env = {k: v for k, v in os.environ.items() if not k.startswith('QUORIN_')}
            env['DISPLAY'] = ':' + display
            env['HOME'] = work  # no settings file of the user's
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
        hits = 0
        for directory in (first, second):
            for name in os.listdir(directory):
                if name.startswith('log.'):
                    hits += open(os.path.join(directory, name), errors='replace').read().count('predicted move made.')
        check('pondering: a predicted move came', hits > 0, hits)
        if failures:
            sys.stdout.write(''.join(lines[-40:]) and '\n'.join(lines[-40:]) + '\n')
    for f in failures:
        print('FAIL', f)
    if not failures:
        print('ok')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
