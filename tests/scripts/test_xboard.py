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
    # pawn pushes far from the king, so the program searches five times.
    engine.send('new', 'easy', 'force', 'otim 60000', 'time 60000', 'st 1', 'resign 9',
                'setboard k7/8/8/8/8/8/5PPP/1R1QK2R b - - 0 1', 'go')
    replies = []
    for white in ['f3', 'g3', 'h3', 'f4', 'g4', 'h4']:
        line, before = engine.expect(r'^move ', 20)
        replies.append(line)
        if 'tellics resign' in before:
            check('resign: the result line', '1-0 {Black resigns}' in before, before)
            break
        engine.send(white)
    else:
        failures.append(f'resign 9: no resignation {replies}')
    check('resign after five bad scores', len(replies) == 5, replies)
    engine.send('result 1-0 {Black resigns}', 'force')
    engine.sync(40)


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
    finish()


if __name__ == '__main__':
    main()
