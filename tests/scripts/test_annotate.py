#!/usr/bin/env python3
"""Annotation of a short game with a blunder, to each output format: the
comment at the blunder with the better move, the exact header and move
lines, the PGN output loaded by chess.js, the HTML parsed by a standard
parser with its board images, the LaTeX balanced. Searches are limited by
"sd", so the program's lines are the same on every run, also from a script
that ends right behind the command."""
import html.parser
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import check, run_held_open, run_session, run_tests, text_of, without_prompts  # noqa: E402

ORACLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'oracle')

MOVES = '1. d4 e5 2. dxe5 Nc6 3. Nf3 Qe7 4. Bf4 Qb4+ 5. Bd2 Qxb2 6. Bc3 Bb4 7. Qd2 Bxc3 8. Qxc3 Qc1# 0-1\n'


def game(event):
    return (f'[Event "{event}"]\n[Site "Club"]\n[Date "2026.03.04"]\n[Round "2"]\n[White "Weak"]\n'
            f'[Black "Strong"]\n[Result "0-1"]\n\n' + MOVES)


def annotate(command, pgn, extra=()):
    """Runs the command on g.pgn holding pgn; (stdout, output files)."""
    out, kept, code, _ = run_session(text_of(['sd 5', *extra, command, 'savepos', 'quit']), files={'g.pgn': pgn},
                                     timeout=300)
    check(f'{command}: exit', code == 0, code)
    return out, {name: body.decode() for name, body in kept.items()}


def chess_js(script_body, data):
    script = "const { Chess } = require('chess.js');\nconst data = JSON.parse(require('fs').readFileSync(0, 'utf8'));\n"
    run = subprocess.run(['node', '-e', script + script_body], cwd=ORACLE, input=json.dumps(data).encode(),
                         capture_output=True, timeout=60)
    return run.stdout.decode().strip(), run.stderr.decode()


def board_before_blunder():
    """The 64 squares (a8 .. h1, '' empty, 'wK' / 'bQ' ...) before 8. Qxc3, from chess.js."""
    out, err = chess_js("""
const c = new Chess(); c.loadPgn(data);
console.log(JSON.stringify(c.board().flat().map(s => s ? s.color + s.type.toUpperCase() : '')));
""", MOVES.split(' 8.')[0] + ' *')
    check('chess.js board', not err, err)
    return json.loads(out)


HEADER = """[Event "Trap"]
[Site "Club"]
[Date "2026.03.04"]
[Round "2"]
[White "Weak"]
[WhiteElo ""]
[Black "Strong"]
[BlackElo ""]
[Result "0-1"]
[Annotator "Quorin v22.4 KV"]
{annotating only white moves.}
{using a scoring margin of +1.00 pawns.}
{search time limit is 5.00}

  1.      d4      e5
  2.    dxe5     Nc6
  3.     Nf3     Qe7
  4.     Bf4    Qb4+
  5.     Bd2    Qxb2
  6.     Bc3     Bb4
  7.     Qd2    Bxc3
  8.    Qxc3
"""

# A variation line: ({depth:score}, the moves with their numbers, the symbol).
VARIATION = re.compile(r'^ {16}\(\{(\d+):([-+][\d.]+|-Mat\d\d)\}  8\. (\S+)(?: \S+)* (\$\d\d)\)$')


def test_pgn_comment_at_the_blunder():
    out, files = annotate('annotate g.pgn w 8 1.0 5', game('Trap'))
    text = files.get('g.pgn.can', '')
    check('pgn: header and move lines', text.startswith(HEADER), text)
    rest = text[len(HEADER):].split('\n')
    played, better = VARIATION.match(rest[0]), VARIATION.match(rest[1])
    check('pgn: played line', rest[0] == '                ({5:-Mat01}  8. Qxc3 Qc1# $19)', rest[:2])
    check('pgn: better move', better is not None and better.group(3) != 'Qxc3', rest[:2])
    check('pgn: tail', rest[2:] == ['', '  8.     ...    Qc1#', '', '       0-1 ', ''], rest)
    check('pgn: searches on the console', out.count('Searching all legal moves.') == 1, out)
    check('pgn: moves on the console', 'White(8): Qxc3\n' in out and 'Black(8): Qc1#\n' in out, out)
    # chess.js 1.4.0 refuses two comments in a row: the header's are joined for it.
    fen, err = chess_js("const c = new Chess(); c.loadPgn(data); console.log(c.fen());",
                        text.replace('}\n{', ' '))
    check('pgn: chess.js loads it', not err, err)
    saved = re.findall(r'setboard (\S+ \S)', without_prompts(out))
    check('pgn: final position', saved and fen.startswith(saved[-1]), (fen, saved))


def test_pgn_escapes_and_no_comment_within_margin():
    # Moves 1 to 3 lose nothing: no comment; the tag value keeps its escapes.
    out, files = annotate('annotate g.pgn w 1-3 3.0 5', game('a \\"b\\" \\\\ c'))
    text = files.get('g.pgn.can', '')
    check('escapes: event line', text.startswith('[Event "a \\"b\\" \\\\ c"]\n'), text)
    check('escapes: no comment', '({' not in text, text)
    check('escapes: three searches', out.count('Searching all legal moves.') == 3, out)


class Collector(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.images, self.text, self.stack, self.faults = [], '', [], []

    def handle_starttag(self, tag, attrs):
        if tag == 'img':
            self.images.append(dict(attrs))
        elif tag not in ('br', 'link', 'meta'):
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.faults.append(tag)
        else:
            self.stack.pop()

    def handle_data(self, data):
        self.text += data


def test_html_diagram_and_escapes():
    out, files = annotate('annotateh g.pgn w 8 1.0 5', game('Trap <&> \\"q\\"'))
    text = files.get('g.pgn.html', '')
    check('html: document type', text.startswith('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN"\n'),
          text[:200])
    parser = Collector()
    parser.feed(text)
    parser.close()
    check('html: balanced', not parser.faults and not parser.stack, (parser.faults, parser.stack))
    check('html: event text', '[Event "Trap <&> "q""]' in parser.text, parser.text[:300])
    check('html: title', '<TITLE>g.pgn.html</TITLE>' in text, text[:300])
    board = board_before_blunder()
    want = []
    for i, man in enumerate(board):
        rank, file = 7 - i // 8, i % 8
        shade = 'b' if (rank + file) % 2 == 0 else 'w'
        image = f'bitmaps/{shade}{man[0] + man[1].lower() if man else "sq"}.gif'
        alt = ' ' if not man else (man[1] if man[0] == 'w' else '*' + man[1])
        want.append({'alt': alt, 'src': image})
    check('html: one diagram', len(parser.images) == 64, len(parser.images))
    check('html: board images', parser.images == want, (parser.images[:8], want[:8]))
    check('html: side to move', '<H2>White to move.</H2>' in text, text)
    check('html: played line', '                ({5:-Mat01}  8. Qxc3 Qc1# -+)<br>\n' in text, text)
    check('html: one trailer at the end', text.endswith('</BODY>\n</HTML>\n') and text.count('</HTML>') == 1,
          text[-100:])


def test_latex_balanced_with_diagram():
    out, files = annotate('annotatet g.pgn w 8 1.0 5', game('Cup & 50% #1_x $ {y}'))
    text = files.get('g.pgn.tex', '')
    check('latex: preamble', text.startswith('\\documentclass[12pt,twocolumn]{article}\n% This is a LaTeX file'),
          text[:200])
    check('latex: escaped event', '{\\small Cup \\& 50\\% \\#1\\_x \\$ \\{y\\}, Round: 2}\\\\\n' in text, text)
    body = re.sub(r'\\[{}%#$&_]', '', text)
    body = re.sub(r'(?m)(?<!\\)%.*$', '', body)
    depth, lowest = 0, 0
    for c in body:
        depth += (c == '{') - (c == '}')
        lowest = min(lowest, depth)
    check('latex: braces balanced', depth == 0 and lowest == 0, (depth, lowest))
    envs = []
    fault = None
    for kind, name in re.findall(r'\\(begin|end)\{(\w+)\}', text):
        if kind == 'begin':
            envs.append(name)
        elif not envs or envs.pop() != name:
            fault = name
    check('latex: environments nested', fault is None and not envs, (fault, envs))
    rows = re.findall(r'\\board\n((?:   \{.{8}\}\n){8})', text)
    board = board_before_blunder()
    want = ''
    for i, man in enumerate(board):
        rank, file = 7 - i // 8, i % 8
        if i % 8 == 0:
            want += '   {'
        want += (man[1] if man[0] == 'w' else man[1].lower()) if man else ('*' if (rank + file) % 2 == 0 else ' ')
        if i % 8 == 7:
            want += '}\n'
    check('latex: diagram before the blunder', rows and rows[0] == want, (rows[:1], want))
    check('latex: played line',
          '   \\begin{variation}\\{5:-Mat01\\}  8. Qxc3 Qc1# \\bdecisive\n   \\end{variation}\n' in text, text)
    check('latex: one trailer', text.endswith('\\end{document}\n') and text.count('\\end{document}') == 1, text[-80:])


def test_usage_and_refusals():
    out, files = annotate('annotate g.pgn w', game('Trap'))
    check('usage', 'usage: annotate <file> <color> <moves> <margin> <time> [nmoves]\n' in out, out)
    out, _ = annotate('annotate none.pgn w 1 1 1', game('Trap'))
    check('missing input', 'unable to open none.pgn for input\n' in out, out)
    out, files = annotate('annotate g.pgn x 1 1 1', game('Trap'))
    check('bad colour', 'invalid color specification, retry\n' in out and 'g.pgn.can' in files, out)
    out, files = annotate('annotate g.pgn Nobody 1 1 1', game('Trap'))
    check('unknown player', "Player name doesn't match any PGN name tag, retry\n" in out, out)
    out, files = annotate('annotate g.pgn Stro 50 1 1', game('Trap'))
    check('player name note', '{annotating for player Stro}\n' in files.get('g.pgn.can', ''), files)


def test_scripted_searches_reach_their_depth():
    # Lines and the end of the input queued behind the command stop none of
    # its searches: the file equals the one written with the input held open.
    lines = ['sd 9', 'annotate g.pgn wb 1-7 0.2 100 2']
    held, held_files, code = run_held_open(lines + ['mn 9'], r'move number set to 9', {'g.pgn': game('Trap')})
    check('held open: exit', code == 0, code)
    want = held_files.get('g.pgn.can')
    check('held open: comments', want and want.count(b'({9:') >= 6, want)
    out, files, code, _ = run_session(text_of(lines + ['mn 9', 'quit']), files={'g.pgn': game('Trap')},
                                      timeout=300)
    check('piped: exit', code == 0, code)
    check('piped: the same file', files.get('g.pgn.can') == want, files.get('g.pgn.can'))
    check('piped: the queued line after the command', 'move number set to 9' in out, out[-300:])


run_tests([test_scripted_searches_reach_their_depth, test_pgn_comment_at_the_blunder, test_pgn_escapes_and_no_comment_within_margin,
           test_html_diagram_and_escapes, test_latex_balanced_with_diagram, test_usage_and_refusals])
