'use strict';
// A unified diff of two texts, line by line, for `tidymark check --diff`:
// the hunks, their headers and the context are laid out as `diff -u` lays
// them out. Which lines changed comes from line-diff.js.
const { changedLines } = require('./line-diff');

// Lines of unchanged text shown around each change, as in `diff -u`.
const kContextLines = 3;
// The diff goes out in pieces of about this many characters, so that the
// diff of a long file is never one string (which could pass the longest
// string JavaScript can hold) and the output starts early.
const kChunkChars = 1 << 16;

/**
 * Returns the lines of a text without their line feeds, and whether the
 * last one had one. A last line without a line feed gets a key of its own
 * for comparing (a line feed cannot occur inside a line), so that it never
 * equals the same text with a line feed.
 */
function splitLines(text) {
  if (text === '') return { lines: [], keys: [], lastEnded: true };
  const lines = text.split('\n');
  const lastEnded = lines[lines.length - 1] === '';
  if (lastEnded) lines.pop();
  const keys = lastEnded ? lines : lines.slice();
  if (!lastEnded) keys[keys.length - 1] += '\n';
  return { lines, keys, lastEnded };
}

/** Returns the range part of a hunk header the way `diff -u` writes it. */
function hunkRange(start, count) {
  if (count === 1) return `${start}`;
  return `${count === 0 ? start - 1 : start},${count}`;
}

const kColors = { header: '\x1b[1m', hunk: '\x1b[36m', '-': '\x1b[31m', '+': '\x1b[32m', reset: '\x1b[0m' };

/**
 * Returns the changes as a flat list of [aStart, aEnd, bStart, bEnd]
 * blocks: a[aStart..aEnd) removed and b[bStart..bEnd) added, with equal
 * lines between one block and the next.
 */
function changeBlocks(removed, added) {
  const blocks = [];
  let i = 0;
  let j = 0;
  while (i < removed.length || j < added.length) {
    if ((i < removed.length && removed[i]) || (j < added.length && added[j])) {
      const i0 = i;
      const j0 = j;
      while (i < removed.length && removed[i]) i++;
      while (j < added.length && added[j]) j++;
      blocks.push(i0, i, j0, j);
    } else {
      i++;
      j++;
    }
  }
  return blocks;
}

/**
 * Writes, through `write` and in pieces, the unified diff that turns
 * `oldText` into `newText`, with `---`/`+++` headers naming `oldLabel` and
 * `newLabel`; nothing when the texts are equal. With `color` the lines
 * carry ANSI colours.
 */
function writeUnifiedDiff(write, oldText, newText, { oldLabel, newLabel, color = false }) {
  if (oldText === newText) return;
  const paint = (kind, s) => (color ? `${kColors[kind]}${s}${kColors.reset}` : s);
  const a = splitLines(oldText);
  const b = splitLines(newText);
  const { removed, added } = changedLines(a.keys, b.keys);
  const blocks = changeBlocks(removed, added);
  let chunk = '';
  const line = (s) => {
    chunk += `${s}\n`;
    if (chunk.length >= kChunkChars) {
      write(chunk);
      chunk = '';
    }
  };
  // One line of a side, with the mark `diff -u` puts after a last line
  // that has no line feed.
  const sideLine = (side, k, prefix, kind) => {
    line(kind === undefined ? `${prefix}${side.lines[k]}` : paint(kind, `${prefix}${side.lines[k]}`));
    if (k === side.lines.length - 1 && !side.lastEnded) line('\\ No newline at end of file');
  };
  line(paint('header', `--- ${oldLabel}`));
  line(paint('header', `+++ ${newLabel}`));
  for (let first = 0; first < blocks.length;) {
    // A hunk takes the following blocks while the equal lines between two
    // of them are at most two contexts.
    let last = first;
    while (last + 4 < blocks.length && blocks[last + 4] - blocks[last + 1] <= 2 * kContextLines) last += 4;
    const lead = Math.min(kContextLines, blocks[first]);
    const oldStart = blocks[first] - lead;
    const newStart = blocks[first + 2] - lead;
    const oldEnd = Math.min(a.lines.length, blocks[last + 1] + kContextLines);
    const newEnd = newStart + (oldEnd - oldStart) - (blocks[last + 1] - blocks[first]) + (blocks[last + 3] - blocks[first + 2]);
    line(paint('hunk', `@@ -${hunkRange(oldStart + 1, oldEnd - oldStart)} +${hunkRange(newStart + 1, newEnd - newStart)} @@`));
    for (let k = oldStart; k < blocks[first]; k++) sideLine(a, k, ' ');
    for (let p = first; p <= last; p += 4) {
      for (let k = blocks[p]; k < blocks[p + 1]; k++) sideLine(a, k, '-', '-');
      for (let k = blocks[p + 2]; k < blocks[p + 3]; k++) sideLine(b, k, '+', '+');
      const equalEnd = p < last ? blocks[p + 4] : oldEnd;
      for (let k = blocks[p + 1]; k < equalEnd; k++) sideLine(a, k, ' ');
    }
    first = last + 4;
  }
  if (chunk !== '') write(chunk);
}

/** Returns the unified diff of writeUnifiedDiff as one string. */
function unifiedDiff(oldText, newText, options) {
  const pieces = [];
  writeUnifiedDiff((s) => pieces.push(s), oldText, newText, options);
  return pieces.join('');
}

module.exports = { writeUnifiedDiff, unifiedDiff };
