#!/usr/bin/env python3
"""A scripted xboard client: drives `quorin xboard` through pipes, with a
timeout on every wait, through the handshake, pings, game and time
commands, pondering (a hit and a miss), status requests, move-now, analyze
mode, draw offers, resignation and results. Every line the engine sends
must be a protocol line, a thinking line or a note the interface ignores."""
import os
import queue
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import PipedProgram, check, failures, finish, log_text  # noqa: E402

# What an interface reads: protocol lines, thinking lines, empty lines.
PROTOCOL = [
    r'feature .*', r'move \S+', r'pong -?\d+', r'tellics(noalias)? .*', r'Hint: \S+',
    r'stat01: \d+ \d+ \d+ \d+ \d+', r'offer draw', r'(1-0|0-1|1/2-1/2) \{[^}]*\}',
    r'Illegal move.*', r'ERROR.*', r'#.*', r'',
    r'\t *\d+ +-?\d+ +\d+ +\d+ .*',  # thinking line: depth score time nodes variation
]
# Notes that no interface acts on (they begin with no protocol word).
NOTES = [r'Analyze Mode: type "exit" to terminate\.', r'analyze complete\.', r'command=\[.*\]',
         r'EPD Kit revision date: 1996\.04\.21',
         r'Initializing multiple threads\.', r'System is SMP, not NUMA\.', r'System is NUMA\. .*',
         r'Node \d+ CPUs: .*', r'Current ideal CPU is .*', r'Exchanging nodes 0 and \d+']
ALLOWED = re.compile('^(?:' + '|'.join(PROTOCOL + NOTES) + ')$')


class Engine(PipedProgram):
    def __init__(self, work):
        super().__init__(work, ['xboard'], stderr=subprocess.DEVNULL)
        self.work = work
        self.lines = []       # every line read, in order
        self.taken = 0        # lines already looked at by expect()

    def _pull(self, timeout):
        try:
            line = self.arrived.get(timeout=max(timeout, 0))
        except queue.Empty:
            return False
        if line is None:
            self.arrived.put(None)
            return False
        self.lines.append(line)
        return True

    def expect(self, pattern, timeout=15):
        """The next line (after those already looked at) matching pattern;
        the lines before it are returned too. None on timeout."""
        regex = re.compile(pattern)
        deadline = time.time() + timeout
        start = self.taken
        while True:
            while self.taken < len(self.lines):
                line = self.lines[self.taken]
                self.taken += 1
                if regex.search(line):
                    return line, self.lines[start:self.taken - 1]
            if not self._pull(deadline - time.time()):
                if time.time() >= deadline or self.proc.poll() is not None:
                    return None, self.lines[start:self.taken]

    def drain(self, seconds):
        """Every line that arrives within the next seconds."""
        deadline = time.time() + seconds
        while self._pull(deadline - time.time()):
            pass
        new = self.lines[self.taken:]
        self.taken = len(self.lines)
        return new

    def sync(self, number, timeout=15):
        """A ping round: every line sent before the pong."""
        self.send(f'ping {number}')
        line, before = self.expect(rf'^pong {number}$', timeout)
        check(f'pong {number}', line is not None, before[-5:])
        return before

    def close(self):
        code = self.quit(15)
        self.drain(0.2)
        return code

    def audit(self, name):
        bad = [line for line in self.lines if not ALLOWED.match(line)]
        check(f'{name}: only protocol lines', not bad, bad[:5])


def moves_of(line):
    return line.split()[1] if line else None


def handshake(engine):
    first, _ = engine.expect(r'.', 10)
    check('feature done=0 first', first == 'feature done=0', first)
    engine.send('xboard')
    engine.send('protover 2')
    before = engine.sync(1)
    features = [line for line in before if line.startswith('feature')]
    check('protover 2: exactly six feature lines', features == [
        'feature ping=1 setboard=1 san=1 time=1 draw=1',
        'feature sigint=0 sigterm=0 reuse=1 analyze=1',
        'feature myname="Quorin-22.4 KV" name=1',
        'feature playother=1 colors=0',
        'feature variants="normal,nocastle"',
        'feature done=1'], features)
    engine.send('accepted ping', 'accepted setboard', 'rejected san')
    before = engine.sync(2)
    check('rejected san: its ERROR line', before == ['ERROR.  feature san rejected by xboard'], before)


def game_commands(engine):
    # new/force/moves/go: the program moves for the side to move.
    engine.send('new', 'easy', 'variant nocastle', 'force', 'e2e4', 'e7e5', 'st 1', 'go')
    line, before = engine.expect(r'^move ', 20)
    check('go after moves: a move', line is not None and re.match(r'^move [NBRQK]?[a-h]?[1-8]?x?[a-h][1-8]', line),
          (line, before[-5:]))
    check('variant: no search of its own', len([l for l in before if l.startswith('move ')]) == 0, before)
    # setboard with Black to move: Black mates at once.
    engine.send('force', 'setboard 6k1/8/8/8/8/8/r4PPP/6K1 b - - 0 1')
    engine.sync(3)
    engine.send('go')
    line, before = engine.expect(r'^move ', 20)
    check('setboard, Black to move: the mate', line == 'move Ra1#', line)
    result, _ = engine.expect(r'^0-1 \{Black mates\}$', 5)
    check('setboard, Black to move: the result line', result is not None)
    # undo: White's mate in one is back after a spoiled move is taken back.
    engine.send('force', 'setboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1', 'Kf1', 'undo', 'go')
    line, _ = engine.expect(r'^move ', 20)
    check('undo: the mate again', line == 'move Ra8#', line)
    # remove takes back two half-moves.
    engine.send('force', 'setboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1', 'Kf1', 'h6', 'remove', 'go')
    line, _ = engine.expect(r'^move ', 20)
    check('remove: the mate again', line == 'move Ra8#', line)


def time_commands(engine):
    engine.send('new', 'force', 'level 40 0:30 0', 'time 3000', 'otim 3000', 'e4', 'go')
    line, _ = engine.expect(r'^move ', 30)
    check('level/time/otim: a move', line is not None, line)
    # sd with thinking output: no line deeper than the limit.
    engine.send('force', 'new', 'force', 'post', 'noise 0', 'sd 3', 'st 30', 'go')
    line, before = engine.expect(r'^move ', 30)
    depths = [int(l.split()[0]) for l in before if l.startswith('\t')]
    check('sd 3: thinking lines', depths and max(depths) == 3, depths)
    engine.send('nopost', 'sd 0')


def move_now(engine):
    engine.send('new', 'force', 'easy', 'st 60', 'go')
    time.sleep(0.5)
    sent = time.time()
    engine.send('?')
    line, _ = engine.expect(r'^move ', 15)
    check('"?": a move', line is not None)
    check('"?": within about a second', time.time() - sent < 5, time.time() - sent)


def pondering(engine):
    # The program plays Black, pondering on; each of its moves is followed by
    # a hint (the move it ponders on), sent in post mode.
    engine.send('new', 'hard', 'post', 'st 1', 'e2e4')
    line, _ = engine.expect(r'^move ', 20)
    check('ponder: first reply', line is not None)
    hint, _ = engine.expect(r'^Hint: ', 20)
    check('ponder: hint', hint is not None)
    # Pings while pondering are answered at once; "." gives one status line.
    time.sleep(0.3)
    engine.send('ping 10')
    pong, before = engine.expect(r'^pong 10$', 3)
    check('ping while pondering', pong is not None and not any(l.startswith('move') for l in before), before)
    engine.send('.')
    lines = engine.drain(1.0)
    stats = [l for l in lines if l.startswith('stat01:')]
    check('"." while pondering: one stat01 line', len(stats) == 1, lines)
    # Hit: the predicted move; then a ping behind the search waits for the move.
    predicted = hint.split()[1]
    engine.send(predicted, 'ping 11')
    line, before = engine.expect(r'^(move |pong 11)', 20)
    check('ponder hit: the move before the pong', line is not None and line.startswith('move '), (line, before))
    pong, _ = engine.expect(r'^pong 11$', 20)
    check('ponder hit: pong after the move', pong is not None)
    hint, _ = engine.expect(r'^Hint: ', 20)
    check('ponder: second hint', hint is not None)
    # Miss: a legal move other than the predicted one (a rook's pawn whose
    # file has not moved; the next one when the program refuses it).
    played = ['e4', predicted]
    candidates = [c for c in ['a3', 'h3', 'a4', 'h4'] if c != hint.split()[1] and
                  not any(p[0] == c[0] for p in played)]
    line = None
    for other in candidates:
        engine.send(other)
        line, before = engine.expect(r'^(move |Illegal move)', 20)
        if line is None or line.startswith('move '):
            break
    check('ponder miss: a move', line is not None and line.startswith('move '), (line, candidates))
    engine.send('force')
    engine.sync(12)
    log = log_text(engine.work)
    check('log: one predicted move made', log.count('predicted move made.') == 1, log.count('predicted move made.'))
    check('log: pondering shown', '[pondering]' in log)


def analyze(engine):
    engine.send('new', 'force', 'post', 'noise 0', 'setboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1', 'analyze')
    line, _ = engine.expect(r'^\t.* Ra8#', 20)
    check('analyze: the mate in the thinking line', line is not None, line)
    engine.send('Kf1')  # White's move: the analysis goes on with Black to move
    engine.sync(20)
    lines = engine.drain(1.5)
    thinking = [l for l in lines if l.startswith('\t')]
    check('analyze after a move: Black to move', thinking and all('Ra8#' not in l.split()[4:5] for l in thinking),
          thinking[-3:])
    # Clocks sent while the analysis searches are echoed and otherwise
    # ignored: no usage text for a short one, no clock set by a whole one.
    engine.send('timeleft 100', 'timeleft 6000 6000')
    before = engine.sync(22)
    check('analyze: timeleft not run', not [l for l in before if 'timeleft' in l], before[-5:])
    log = log_text(engine.work)
    check('analyze: timeleft echoed', re.search(r'\(\d+\): timeleft 100\n', log) and
          re.search(r'\(\d+\): timeleft 6000 6000\n', log), log[-500:])
    check('analyze: no clock set', 'time remaining: 100:00' not in log, log[-500:])
    engine.send('undo')
    line, _ = engine.expect(r'^\t.* Ra8#', 20)
    check('analyze after undo: the mate again', line is not None)
    engine.send('.')
    stat, _ = engine.expect(r'^stat01: ', 5)
    check('analyze: status line', stat is not None)
    engine.send('exit')
    done, _ = engine.expect(r'^analyze complete\.$', 10)
    check('analyze: exit', done is not None)
    engine.send('nopost')
    engine.sync(21)


def draw_offers(engine):
    # The opponent offers a draw in a position the program has lost: accepted.
    engine.send('new', 'easy', 'force', 'otim 60000', 'time 60000', 'st 1',
                'setboard 4k3/8/8/8/8/8/8/QQ2K3 w - - 0 1', 'draw', 'go')
    # It is White (winning) that searches here: the offer is declined.
    line, before = engine.expect(r'^move ', 20)
    check('draw offer while winning: declined', 'tellics decline' in before, before)
    engine.send('force', 'setboard 4k3/8/8/8/8/8/8/QQ2K3 b - - 0 1', 'draw', 'go')
    line, before = engine.expect(r'^move ', 20)
    check('draw offer while lost: accepted', 'tellics draw' in before and '1/2-1/2 {Draw agreed}' in before, before)
    # The program offers: two minor pieces each and a drawn score.
    engine.send('force', 'setboard 2bnk3/8/8/8/8/8/8/2BNK3 w - - 0 1', 'go')
    line, before = engine.expect(r'^move ', 20)
    check('the program offers a draw', 'offer draw' in before, before)
    # With its offer standing, the opponent's "draw" agrees at once.
    engine.send('draw')
    agreed, _ = engine.expect(r'^1/2-1/2 \{Draw agreed\}$', 5)
    check('draw after our offer: agreed at once', agreed is not None)
    engine.send('result 1/2-1/2 {Draw agreed}')
    engine.sync(30)


def resignation(engine):
    # Black's lone king against queen, rooks and pawns: White's moves are
    # pawn pushes far from the king, so the program searches five times and
    # resigns instead of playing its fifth move.
    engine.send('new', 'easy', 'force', 'otim 60000', 'time 60000', 'st 1', 'resign 9',
                'setboard k7/8/8/8/8/8/5PPP/1R1QK2R b - - 0 1', 'go')
    replies = []
    for white in ['f3', 'g3', 'h3', 'f4', 'g4', 'h4']:
        line, before = engine.expect(r'^(move |1-0 \{Black resigns\}$)', 20)
        replies.append(line)
        if line and not line.startswith('move '):
            check('resign: tellics first', 'tellics resign' in before, before)
            break
        engine.send(white)
    else:
        failures.append(f'resign 9: no resignation {replies}')
    check('resign after four moves, at the fifth bad score', len(replies) == 5 and
          replies[-1] == '1-0 {Black resigns}', replies)
    before = engine.sync(40)
    check('resign: no move after it', not any(line.startswith('move ') for line in before), before)
    engine.send('result 1-0 {Black resigns}', 'force')
    engine.sync(41)


def slots(moves):
    """The game file of these half-moves."""
    return ''.join(f'{move:>9}\n' for move in moves).encode()


def read_file(work, name):
    try:
        with open(os.path.join(work, name), 'rb') as f:
            return f.read()
    except FileNotFoundError:
        return None


def started(work, ping=1):
    engine = Engine(work)
    engine.expect(r'^feature done=0$', 10)
    engine.send('xboard', 'protover 2')
    engine.sync(ping)
    return engine


def moves_before(lines):
    return [line for line in lines if line.startswith('move ')]


# A line that ends the game or the program's turn while the program searches
# its own move: the search stops, no move is sent or written. The table gives
# the lines up to the search, what comes first ("reply": the program answers
# once; "hit": the predicted move is played while it ponders), the lines
# sent during the search, and the game files afterwards (X the program's
# reply, P the predicted move).
OWN_SEARCH = ['new', 'easy', 'level 0 5:00 0', 'force', 'e4', 'time 30000', 'otim 30000', 'go']
STOPPED_SEARCHES = [
    ('force', OWN_SEARCH, None, ['force'], {1: ['e4']}),
    ('new', OWN_SEARCH, None, ['new'], {1: ['e4'], 2: []}),
    ('result', OWN_SEARCH, None, ['result 1-0 {Black resigns}'], {1: ['e4']}),
    ('result and new after the opponent move', ['new', 'easy', 'level 0 0:10 0.1', 'force', 'e4', 'e5', 'Nf3', 'go'],
     'reply', ['time 900', 'otim 900', 'Bc4', 'result 0-1 {White resigns}', 'new', 'force', 'd4'],
     {1: ['e4', 'e5', 'Nf3', 'X', 'Bc4'], 2: ['d4']}),
    ('force after a ponder hit', ['new', 'hard', 'post', 'st 4', 'force', 'e4', 'e5', 'playother'], 'hit', ['force'],
     {1: ['e4', 'e5', 'P']}),
]


def stopped_searches():
    for name, setup, first, during, files in STOPPED_SEARCHES:
        with tempfile.TemporaryDirectory() as work:
            engine = started(work)
            engine.send(*setup)
            known = {}
            if first == 'reply':
                line, _ = engine.expect(r'^move ', 20)
                check(f'{name}: the reply', line is not None, engine.lines[-5:])
                known['X'] = moves_of(line)
            if first == 'hit':
                hint, _ = engine.expect(r'^Hint: ', 20)
                check(f'{name}: the hint', hint is not None, engine.lines[-5:])
                known['P'] = moves_of(hint)
                time.sleep(0.2)
                engine.send(known['P'])
            time.sleep(0.3 if first == 'reply' else 0.5)
            engine.send(*during)
            before = engine.sync(2)
            later = engine.drain(0.5)
            check(f'{name}: no move after the stop', not moves_before(before + later), before + later)
            for number, moves in files.items():
                expected = slots([known.get(move, move) for move in moves])
                got = read_file(work, f'game.{number:03d}')
                check(f'{name}: game.{number:03d}', got == expected, (got, expected))
            if first == 'hit':
                check(f'{name}: the ponder hit', 'predicted move made.' in log_text(work))
            code = engine.close()
            check(f'{name}: exit code', code == 0, code)
            engine.audit(name)


def no_draw_offer_into_the_next_game():
    # The opponent offers a draw while the program thinks, then a new game
    # starts: the offer is not answered in the new game.
    with tempfile.TemporaryDirectory() as work:
        engine = started(work)
        engine.send(*OWN_SEARCH)
        time.sleep(0.5)
        engine.send('draw', 'new')
        before = engine.sync(2)
        engine.send('force', 'e4', 'level 0 0:10 0', 'time 1000', 'otim 1000', 'go')
        line, later = engine.expect(r'^move ', 20)
        check('draw, new: a move in the new game', line is not None, later)
        answers = [l for l in before + later if l.startswith('tellics d') or 'Draw agreed' in l or l.startswith('move')]
        check('draw, new: no answer to the old offer', answers == [], answers)
        check('draw, new: exit code', engine.close() == 0)


def no_move_after_resigning():
    with tempfile.TemporaryDirectory() as work:
        engine = started(work)
        engine.send('new', 'easy', 'resign 9 1', 'force', 'setboard 7k/8/8/8/8/2p5/8/QQ2K3 b - - 0 1', 'time 3000',
                    'otim 30000')
        engine.sync(2)
        game = read_file(work, 'game.001')
        engine.send('go')
        line, before = engine.expect(r'^1-0 \{Black resigns\}$', 60)
        check('resign 9 1: resigns', line is not None and 'tellics resign' in before, before)
        before = engine.sync(3)
        later = engine.drain(0.5)
        check('resign 9 1: no move after it', not moves_before(before + later), before + later)
        check('resign 9 1: game file unchanged', read_file(work, 'game.001') == game, read_file(work, 'game.001'))
        check('resign 9 1: exit code', engine.close() == 0)
        engine.audit('resign 9 1')


def limits_after_new_and_level():
    # "level" and "st" replace each other; the time limit is the first that
    # the search announces in the log.
    cases = [
        ('st, new, level: the level', ['st 3', 'new', 'easy', 'level 0 0:10 0', 'time 1000', 'otim 1000', 'go'],
         lambda limit: limit < 2),
        ('level, st: the fixed time', ['new', 'easy', 'level 0 0:10 0', 'st 0.5', 'time 1000', 'otim 1000', 'go'],
         lambda limit: limit == 0.5),
    ]
    for name, lines, fits in cases:
        with tempfile.TemporaryDirectory() as work:
            engine = started(work)
            engine.send(*lines)
            line, _ = engine.expect(r'^move ', 20)
            check(f'{name}: a move', line is not None, engine.lines[-5:])
            limits = re.findall(r'time limit (\d+\.\d+)', log_text(work))
            check(f'{name}: time limit', limits and fits(float(limits[0])), limits)
            engine.close()
    # The depth limit of an earlier game is gone after "new".
    with tempfile.TemporaryDirectory() as work:
        engine = started(work)
        engine.send('sd 2', 'new', 'easy', 'force', 'post', 'noise 0', 'st 1', 'e4', 'go')
        line, before = engine.expect(r'^move ', 20)
        depths = [int(l.split()[0]) for l in before if l.startswith('\t')]
        check('sd, new: deeper than the old limit', depths and max(depths) > 2, depths)
        engine.close()


def two_programs_in_one_directory():
    """Two programs in one directory, as an interface starts two engines,
    play games interleaved: each game file holds its own game, each log its
    own session (known by its ping numbers: program, game, step)."""
    with tempfile.TemporaryDirectory() as work:
        engines = {1: started(work, 1100)}
        engines[2] = started(work, 2100)
        games = {(1, 1): ['e4', 'e5'], (1, 2): ['d4'], (1, 3): ['c4', 'Nf6'],
                 (2, 1): ['e4', 'e5', 'Nf3'], (2, 2): ['Nc3', 'd5']}
        steps = [(1, 1, ['new', 'force', 'e4', 'e5']), (2, 1, ['new', 'force', 'e4', 'e5']),
                 (1, 2, ['new', 'force', 'd4']), (2, 1, ['Nf3']), (2, 2, ['new', 'force', 'Nc3']),
                 (1, 3, ['new', 'force', 'c4']), (2, 2, ['d5']), (1, 3, ['Nf6'])]
        pings = {key: [key[0] * 1000 + key[1] * 100] if key[1] == 1 else [] for key in games}
        for who, game, lines in steps:
            engines[who].send(*lines)
            number = who * 1000 + game * 100 + len(pings[(who, game)]) + 1
            pings[(who, game)].append(number)
            engines[who].sync(number)
        for engine in engines.values():
            check('two programs: exit code', engine.close() == 0)
        kept = {name: read_file(work, name) for name in os.listdir(work)}
        check('two programs: one log and one game file per game',
              sorted(kept) == sorted(f'{kind}.{n:03d}' for kind in ('game', 'log') for n in range(1, 6)), sorted(kept))
        check('two programs: no NUL byte', not any(b'\0' in body for body in kept.values()))
        seen = []
        for n in range(1, 6):
            log = (kept.get(f'log.{n:03d}') or b'').decode(errors='replace')
            numbers = sorted({int(p) for p in re.findall(r'ping (\d+)', log)})
            owners = {(p // 1000, p // 100 % 10) for p in numbers}
            check(f'log.{n:03d}: one game of one program', len(owners) == 1, numbers)
            if len(owners) != 1:
                continue
            key = owners.pop()
            seen.append(key)
            check(f'log.{n:03d}: the whole session', numbers == pings[key], (numbers, pings[key]))
            check(f'game.{n:03d}: its own game', kept.get(f'game.{n:03d}') == slots(games[key]),
                  (kept.get(f'game.{n:03d}'), games[key]))
        check('two programs: every game once', sorted(seen) == sorted(games), seen)


def end_of_input(work, name, lines, wait_for):
    """The interface dies while a search without a time limit runs: the
    search stops and the program ends as after "end"."""
    engine = Engine(work)
    engine.expect(r'^feature done=0$', 10)
    engine.send('xboard', 'protover 2', *lines)
    line, _ = engine.expect(wait_for, 30)
    check(f'{name}: the search runs', line is not None, engine.lines[-5:])
    engine.proc.stdin.close()
    try:
        code = engine.proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        engine.proc.kill()
        code = 'still running'
    check(f'{name}: the end of input ends the program with 0', code == 0, code)
    engine.drain(0.2)
    engine.audit(name)


def main():
    with tempfile.TemporaryDirectory() as work:
        end_of_input(work, 'end of input while pondering', ['new', 'hard', 'post', 'st 1', 'e4'], r'^Hint: ')
    with tempfile.TemporaryDirectory() as work:
        end_of_input(work, 'end of input while analysing', ['new', 'post', 'noise 0', 'analyze'], r'^\t')
    with tempfile.TemporaryDirectory() as work:
        engine = Engine(work)
        handshake(engine)
        engine.sync(4)
        for part in (game_commands, time_commands, move_now, pondering, analyze, draw_offers, resignation):
            part(engine)
            engine.sync(50)
        code = engine.close()
        check('quit: exit code 0', code == 0, code)
        engine.audit('session')
    for test in (stopped_searches, no_draw_offer_into_the_next_game, no_move_after_resigning, limits_after_new_and_level, two_programs_in_one_directory):
        test()
    finish()


if __name__ == '__main__':
    main()
