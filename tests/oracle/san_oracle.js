// Reads one FEN per line and prints, per position, the legal moves that the
// chess.js rules library finds, as "uci:san" words sorted by uci.
// A position it refuses prints "ERROR <reason>".
'use strict';
const fs = require('fs');
const { Chess } = require('chess.js');

if (process.argv.length < 3) {
  process.stderr.write('usage: node san_oracle.js <fen-file>\n');
  process.exit(2);
}
const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n');
const out = [];
for (const line of lines) {
  const fen = line.trim();
  if (!fen) continue;
  let board;
  try {
    board = new Chess(fen);
  } catch (error) {
    out.push('ERROR ' + String(error.message || error).replace(/\s+/g, ' '));
    continue;
  }
  const words = board.moves({ verbose: true }).map(
    (move) => move.from + move.to + (move.promotion || '') + ':' + move.san);
  words.sort();
  out.push(words.join(' '));
}
process.stdout.write(out.join('\n') + '\n');
