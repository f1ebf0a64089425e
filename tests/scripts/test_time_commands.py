#!/usr/bin/env python3
"""Time-control and table-size commands on the console: their exact texts,
and the clocks and limits they leave (seen through "clock" and the time
allocation line of a one-ply search)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import failures, finish, run_session, text_of, without_prompts  # noqa: E402


def run(lines):
    out, _, code, _ = run_session(text_of(lines + ['quit']), timeout=120)
    if code != 0:
        failures.append(f'{lines}: exit code {code}')
    # Drop the start-up lines and the prompts; keep what the commands print.
    out = out[out.index('(1 cpus)\n\n') + len('(1 cpus)\n\n'):]
    return without_prompts(out)


def expect(name, lines, expected):
    got = run(lines)
    if got != expected:
        failures.append(f'{name}:\n--- expected\n{expected}--- got\n{got}')


def expect_in(name, lines, pieces):
    got = run(lines)
    for piece in pieces:
        if piece not in got:
            failures.append(f'{name}: missing {piece!r} in\n{got}')


expect('"time" alone: 60 moves in 30 minutes, both clocks full', ['time', 'clock'],
       '60 moves/30 minutes primary time control\n60 moves/30 minutes secondary time control\n'
       'time remaining   0:30 (Quorin)    0:30 (opponent).\n60 moves to next time control (Quorin)\n')
expect('"time" with a secondary control and an increment', ['time 40 120 20 60 5', 'surplus'],
       '40 moves/120 minutes primary time control\n20 moves/60 minutes secondary time control\n'
       'increment 5 seconds.\ntime surplus set to  20:00.\n')
expect('"time" with sudden death after the control', ['time 40 120 sd 30'],
       '40 moves/120 minutes primary time control\ngame/30 minutes secondary time control\n')
expect('"time sd" and "time sd 30"', ['time sd', 'time sd 30'],
       ' game/30 minutes primary time control\n game/30 minutes primary time control\n')
expect('"level 0 5 3": sudden death in 5 minutes', ['level 0 5 3', 'clock'],
       ' game/5 minutes primary time control\nincrement 3 seconds.\n'
       'time remaining   0:05 (Quorin)    0:05 (opponent).\nSudden-death time control in effect\n')
expect('"level 40 5 0"', ['level 40 5 0', 'clock'],
       '40 moves/5 minutes primary time control\n40 moves/5 minutes secondary time control\n'
       'time remaining   0:05 (Quorin)    0:05 (opponent).\n40 moves to next time control (Quorin)\n')
# 30 seconds for 40 moves: 0.75 s a move, ceiling 7 x 0.75.
expect_in('"level 40 0:30 0" is thirty seconds', ['level 40 0:30 0', 'sd 1', 'go'],
          ['40 moves/0:30 minutes primary time control\n', 'time limit 0.75 (+0.00) (5.25)\n'])
expect('"usage" is limited to 50 percent', ['usage 80', 'usage -80', 'usage'],
       'time usage up front set to 50 percent increase/(-)decrease.\n'
       'time usage up front set to -50 percent increase/(-)decrease.\nusage:  usage <percentage>\n')
expect('"timebook" factor out of range', ['timebook 600 10', 'timebook 10 31', 'timebook 5'],
       'ERROR, factor must be >= 0 and <= 500\nERROR, span must be >= 0 and <= 30\n'
       'usage:  timebook <percentage> <move span>\n')
expect('"st" rounds to the nearest centisecond', ['st 0.015', 'st 2.996', 'st 7', 'st'],
       'search time set to 0.02.\nsearch time set to 3.00.\nsearch time set to 7.00.\nusage:  st <time>\n')
expect('"sd", "depth", "sn"', ['sd 5', 'depth 7', 'sn 1000', 'sd', 'depth', 'sn'],
       'search depth set to 5.\nsearch depth set to 7.\nsearch nodes set to 1000.\n'
       'usage:  sd <depth>\nusage:  depth <n>\nusage:  sn <nodes>\n')
expect('"settc"', ['settc 12 10 1:30', 'settc 1'],
       'time remaining:  10:00 (Quorin).\ntime remaining:  90:00 (opponent).\n'
       '12 moves to next time control (Quorin)\nusage:  settc <moves> <ctime> <otime>\n')
expect('"clock" below the operator reserve', ['operator 0:05', 'clock 0:00 0:07'],
       'reserving 5 seconds per move for operator overhead.\n'
       'ERROR:  remaining time less than operator time\nERROR:  resetting operator time to 0:00.\n'
       'ERROR:  use "operator n" command to correct.\n'
       'time remaining   0:00 (Quorin)    0:07 (opponent).\n60 moves to next time control (Quorin)\n')
expect('"flag" and "otime" usage', ['flag', 'flag on', 'flag x', 'flag off', 'otime', 'level 40'],
       'usage:  flag on|off\nend game on time forfeits\nend game on time forfeits\nignore time forfeits\n'
       'usage:  otime <time(unit=.01 secs))>\nusage:  level <nmoves> <stime> <inc>\n')
# No division by zero with no moves left to the control.
expect_in('"settc 0" then a search', ['settc 0 10 10', 'sd 2', 'go'],
          ['0 moves to next time control (Quorin)\n', 'time limit ', 'time used:'])
expect('table sizes', ['hash 48K', 'hash 100K', 'hash 1M', 'hash 47K', 'hashp 16K', 'hashp 15K', 'hash', 'hashp'],
       'hash table memory =   48K bytes.\nhash table memory =   96K bytes.\nhash table memory =  768K bytes.\n'
       'ERROR.  Minimum hash table size is 48K bytes.\npawn hash table memory =   16K bytes.\n'
       'ERROR.  Minimum pawn hash table size is 16K bytes.\nhash table memory =  768K bytes.\n'
       'pawn hash table memory =   16K bytes.\n')
# Adaptive sizing: the level replaces the fixed 3 s, so 7.5 s a move (7 whole
# seconds) at 1M nodes per second asks for 14,000,000 bytes, held to the 1M
# maximum; the pawn table then takes its maximum.
expect('"adaptive" and "level"', ['adaptive 1M 48K 1M 16K 256K', 'st 3', 'level 40 5 0'],
       'adaptive estimated NPS =     1M\nadaptive minimum hsize =    48K\nadaptive maximum hsize =     1M\n'
       'adaptive minimum psize =    16K\nadaptive maximum psize =   256K\nsearch time set to 3.00.\n'
       '40 moves/5 minutes primary time control\n40 moves/5 minutes secondary time control\n'
       '              time surplus   0.00  time limit 7.50 (+0.00) (52.50)\noptimal=14000000\n'
       'hash table memory =  768K bytes.\npawn hash table memory =  256K bytes.\n')
expect('"adaptive" usage', ['adaptive 1M 48K'], 'usage:  adaptive NPS min max\n')

finish('time-control commands: all cases as expected')
