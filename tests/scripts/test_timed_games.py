#!/usr/bin/env python3
"""Two console engines play each other under "level 40 1 0" and "level 0 1 1",
this script relaying the moves. No search may run past the ceiling that its
own time-allocation line announced, and no clock may reach zero (the clocks
are kept here from the "time used" lines, as the engine charges them).
Times are read in centiseconds; one tick of that clock is allowed for."""
import os
import queue
import re
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import PipedProgram, failures, finish  # noqa: E402

ANNOUNCE = re.compile(r'^\x07?(White|Black)\((\d+)\): (\S+) $')
LIMIT = re.compile(r'time limit (\S+) \(\+\S+\) \((\S+)\)')
USED = re.compile(r'time used: +(\S+)$')
GAME_END = re.compile(r'mates\}|stalemate|^1/2-1/2')


def centiseconds(text):
    if ':' in text:
        minutes, seconds = text.split(':')
        return int(minutes) * 6000 + int(seconds) * 100
    return round(float(text) * 100)


class Engine(PipedProgram):
    def __init__(self, work, level):
        super().__init__(work)
        self.send(level)

    def own_move(self, timeout):
        """The engine's next move: (move, ceiling, used), or None at the end of the game."""
        ceiling = None
        move = None
        while True:
            line = self.arrived.get(timeout=timeout)
            if line is None:
                return None
            if GAME_END.search(line):
                return None
            limit = LIMIT.search(line)
            if limit:
                ceiling = centiseconds(limit.group(2))
            announced = ANNOUNCE.match(line)
            if announced and ceiling is not None:
                move = announced.group(3)
                continue
            used = USED.search(line)
            if used and move:
                return move, ceiling, centiseconds(used.group(1))


def play(name, level, moves_each, base, increment, control_moves):
    with tempfile.TemporaryDirectory() as white_dir, tempfile.TemporaryDirectory() as black_dir:
        engines = [Engine(white_dir, level), Engine(black_dir, level)]
        clocks = [base, base]
        played = [0, 0]
        engines[0].send('go')
        side = 0
        try:
            while played[0] < moves_each or played[1] < moves_each:
                result = engines[side].own_move(timeout=clocks[side] / 100 + 60)
                if result is None:
                    break
                move, ceiling, used = result
                played[side] += 1
                # One tick of the centisecond clock is measurement, not time taken.
                if used > ceiling + 1:
                    failures.append(f'{name}: move {played[side]} of side {side}: used {used} cs, ceiling {ceiling}')
                clocks[side] -= min(used, clocks[side])
                if clocks[side] <= 0:
                    failures.append(f'{name}: the clock of side {side} reached zero at move {played[side]}')
                    break
                if control_moves and played[side] % control_moves == 0:
                    clocks[side] += base
                clocks[side] += increment
                side ^= 1
                engines[side].send(move)
        except queue.Empty:
            failures.append(f'{name}: an engine stopped answering')
        finally:
            for engine in engines:
                engine.quit(20)
        if min(played) < 10:
            failures.append(f'{name}: only {played} moves were played')
        print(f'{name}: {played} moves, clocks left {clocks} cs')


games = [
    threading.Thread(target=play, args=('level 40 1 0', 'level 40 1 0', 42, 6000, 0, 40)),
    threading.Thread(target=play, args=('level 0 1 1', 'level 0 1 1', 30, 6000, 100, 0)),
]
for game in games:
    game.start()
for game in games:
    game.join()
finish('timed games: no search past its ceiling, no clock at zero')
