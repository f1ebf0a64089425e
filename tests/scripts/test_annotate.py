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
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import (PipedProgram, check, files_in, run_held_open, run_session, run_tests,  # noqa: E402
                                 text_of, without_prompts)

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


def annotate_held(commands, files):
    """Runs the commands (then "savepos") on input held open until the
    position is saved, so that no search meets the end of the input; (stdout
    without prompts, output files as text, exit code)."""
    with tempfile.TemporaryDirectory() as work:
        for name, body in files.items():
            with open(os.path.join(work, name), 'w') as f:
                f.write(body)
        run = PipedProgram(work)
        run.send('ponder off', 'sd 3', *commands, 'savepos')
        saved, lines = run.until(re.escape('FEN save complete.'), 300)
        if saved is not None:
            lines.append(saved)
        code = run.quit(60)
        kept = {name: body.decode(errors='replace') for name, body in files_in(work).items()}
    return without_prompts('\n'.join(lines) + '\n'), kept, code


def chess_js_games(texts):
    """Per PGN text, chess.js's [moves, final FEN] (or ['error', reason]);
    given only the tags that set up a position, and with adjacent comments
    joined, which chess.js 1.4.0 refuses (PGN allows them)."""
    texts = [re.sub(r'^\[(?!FEN |SetUp ).*\n', '', t, flags=re.M).replace('}\n{', ' ') for t in texts]
    out, err = chess_js("""
console.log(JSON.stringify(data.map(t => {
  try { const c = new Chess(); c.loadPgn(t); return [c.history(), c.fen()]; }
  catch (e) { return ['error', String(e.message || e)]; }
})));
""", texts)
    check('chess.js ran', not err, err)
    return json.loads(out) if out else []


def games_of(text):
    return [g for g in re.split(r'\n(?=\[Event )', text) if g.strip()]


def old_cut_line(head, tail):
    """A movetext line whose word Nf3 has its N at column 4,095."""
    line = head + ' ' * (4094 - len(head) - 3) + tail
    assert line.index('Nf3') == 4094
    return line + '\n'


SET_UP_FEN = '4k3/8/q7/8/8/4P3/P7/4K2R b K - 3 12'
SET_UP = (f'[Event "Set"]\n[Site "Here"]\n[White "W"]\n[Black "B"]\n[Result "*"]\n[SetUp "1"]\n[FEN "{SET_UP_FEN}"]\n\n'
          '12... Qf1+ 13. Kxf1 Kd7 14. Ke2 Ke6 15. a4 *\n')
FIRST = ('[Event "First"]\n[Site "Club"]\n[Date "2026.01.02"]\n[Round "3"]\n[White "Alpha, A."]\n[Black "Beta, B."]\n'
         '[WhiteElo "2100"]\n[BlackElo "2000"]\n[Result "1-0"]\n\n1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0\n\n')
SECOND = '[Event "Second"]\n\n1. d4 d5 2. c4 *\n'


def check_set_up(name, text):
    check(f'{name}: SetUp and FEN tags', f'[Result "*"]\n[SetUp "1"]\n[FEN "{SET_UP_FEN}"]\n[Annotator ' in text, text)
    check(f'{name}: first Black move', '\n 12.     ...    Qf1+\n' in text, text)
    check(f'{name}: numbers go on', '\n 13.    Kxf1     Kd7\n 14.     Ke2     Ke6\n 15.      a4\n' in text, text)
    check(f'{name}: variations from 12. ...', re.search(r'\(\{\d+:\S+\}  12\. \.\.\. Qf1\+ 13\. ', text) and
          re.search(r'\(\{\d+:\S+\}  12\. \.\.\. Q(?!f1)', text), text)


# One case per fault: the source, the command, the checks of the output
# beyond the moves chess.js reads from it.
ANNOTATE_CASES = [
    ('move word at the old cut', '[Event "x"]\n\n' + old_cut_line('1. e4 e5 ', '2. Nf3 Nc6 3. Bb5 *'), 'w 99 1 1', None),
    ('tag line of 5,000 characters, tags after it',
     '[Event "' + 'E' * 5000 + '"]\n[Site "After"]\n[White "W"]\n\n1. d4 d5 2. c4 *\n', 'w 99 1 1',
     lambda name, text: check(f'{name}: one game, tags kept',
                              text.count('[Event ') == 1 and f'[Event "{"E" * 127}"]\n[Site "After"]\n' in text and
                              '[White "W"]\n' in text, text)),
    ('set-up game, Black at move 12', SET_UP, 'b 12-12 1.0 5', check_set_up),
    ('set-up game, White at move 30', '[Event "W"]\n[SetUp "1"]\n[FEN "4k3/8/8/8/8/8/4P3/4K3 w - - 0 30"]\n\n'
     '30. e4 Kd7 31. e5 *\n', 'w 99 1 1',
     lambda name, text: check(f'{name}: numbers from 30', '[FEN "4k3/8/8/8/8/8/4P3/4K3 w - - 0 30"]\n' in text and
                              '\n 30.      e4     Kd7\n 31.      e5\n' in text, text)),
    ('tags of the game before', FIRST + SECOND, 'w 99 1 1',
     lambda name, text: check(f'{name}: second header from the defaults', games_of(text)[1:2] and games_of(text)[1].startswith(
         '[Event "Second"]\n[Site "?"]\n[Date "????.??.??"]\n[Round "?"]\n[White "?"]\n[WhiteElo ""]\n[Black "?"]\n'
         '[BlackElo ""]\n[Result "*"]\n[Annotator '), text)),
]


def test_annotated_games_load_with_the_same_moves():
    for name, pgn, words, extra in ANNOTATE_CASES:
        out, files, code = annotate_held([f'annotate g.pgn {words}'], {'g.pgn': pgn})
        check(f'{name}: exit', code == 0, code)
        text = files.get('g.pgn.can', '')
        source, written = games_of(pgn), games_of(text)
        theirs = chess_js_games(source + written)
        want, got = theirs[:len(source)], theirs[len(source):]
        check(f'{name}: source loads in chess.js', all(g[0] != 'error' for g in want), want)
        check(f'{name}: same moves and final position', got == want, (got, want, text))
        saved = re.findall(r'setboard (\S+ \S)', out)
        check(f'{name}: program at the same final position', saved and want and want[-1][1].startswith(saved[-1]),
              (saved, want))
        if extra:
            extra(name, text)


def test_set_up_game_in_html_and_latex():
    out, files, code = annotate_held(['annotateh g.pgn b 12-12 1.0 5', 'annotatet g.pgn b 12-12 1.0 5'], {'g.pgn': SET_UP})
    check('set-up formats: exit', code == 0, code)
    html = files.get('g.pgn.html', '')
    check('set-up html: tags', f'[SetUp "1"]<br>\n[FEN "{SET_UP_FEN}"]<br>\n' in html, html)
    check('set-up html: numbers', '\n 12.     ...    Qf1+\n' in html and '\n 13.    Kxf1     Kd7\n' in html, html)
    check('set-up html: variation', re.search(r'\(\{\d+:\S+\}  12\. \.\.\. Qf1\+ 13\. ', html), html)
    tex = files.get('g.pgn.tex', '')
    board, err = chess_js("const c = new Chess(data); console.log(JSON.stringify(c.board().flat().map("
                          "s => s ? (s.color === 'w' ? s.type.toUpperCase() : s.type) : '')));", SET_UP_FEN)
    check('set-up latex: chess.js board', not err, err)
    rows = ''
    for i, man in enumerate(json.loads(board) if board else []):
        rank, file = 7 - i // 8, i % 8
        rows += ('   {' if file == 0 else '') + (man or ('*' if (rank + file) % 2 == 0 else ' ')) + ('}\n' if file == 7 else '')
    start = re.search(r'\\begin\{mainline\}\{\*\}\{Quorin v[^}]*\}\n\\begin\{diagram\}\n\\board\n((?:   \{.{8}\}\n){8})'
                      r'\\end\{diagram\}\n\\begin\{center\} \\begin\{nochess\}\n  \{\\small Black to move\.', tex)
    check('set-up latex: start diagram of the set-up position', start and start.group(1) == rows, (tex[:1500], rows))
    check('set-up latex: numbers', '\n 12.     ...    Qf1+\n' in tex, tex)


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


run_tests([test_scripted_searches_reach_their_depth, test_pgn_comment_at_the_blunder,
           test_pgn_escapes_and_no_comment_within_margin, test_html_diagram_and_escapes,
           test_latex_balanced_with_diagram, test_annotated_games_load_with_the_same_moves,
           test_set_up_game_in_html_and_latex, test_usage_and_refusals])
