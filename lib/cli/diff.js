'use strict';
// A unified diff of two texts, line by line, for `tidymark check --diff`.
// The edit script comes from Myers' O(ND) algorithm in its linear-space form
// (E. Myers, "An O(ND) Difference Algorithm and Its Variations", 1986): the
// middle snake splits the problem in two until only insertions or deletions
// are left, so memory stays proportional to the number of lines.

// Lines of unchanged text shown around each change, as in `diff -u`.
const kContextLines = 3;
// Edit distance up to which the middle snake search stays exact. Its cost
// grows with lines x distance, and a long file whose lines were shuffled
// took minutes, so past this the furthest point reached splits the problem
// instead, as GNU diff does when a diff gets too expensive: the diff stays
// correct, it may just not be the shortest. Formatting diffs of real files
// stay far below it.
const kMaxExactDistance = 512;

/** Returns the lines of a text, each with its line feed when it has one. */
function splitLines(text) {
  if (text === '') return [];
  const lines = text.split('\n').map((line) => `${line}\n`);
  const last = lines.length - 1;
  lines[last] = lines[last].slice(0, -1);
  if (lines[last] === '') lines.pop();
  return lines;
}

/** Returns both line lists as arrays of small integers, one per distinct line. */
function toIds(aLines, bLines) {
  const ids = new Map();
  const idOf = (line) => {
    let id = ids.get(line);
    if (id === undefined) {
      id = ids.size;
      ids.set(line, id);
    }
    return id;
  };
  return [Int32Array.from(aLines, idOf), Int32Array.from(bLines, idOf)];
}

/**
 * Returns a point [x, y] on an optimal edit path through a[aLo..aHi) and
 * b[bLo..bHi), found where the forward and the backward search meet (past
 * kMaxExactDistance, a point on some edit path); null when the two ranges
 * share no line at all.
 */
function middleSnake(a, aLo, aHi, b, bLo, bHi) {
  const n = aHi - aLo;
  const m = bHi - bLo;
  const maxD = Math.ceil((n + m) / 2);
  const offset = maxD;
  const size = 2 * maxD + 2;
  const forward = new Int32Array(size).fill(-1);
  const backward = new Int32Array(size).fill(-1);
  forward[offset + 1] = 0;
  backward[offset + 1] = 0;
  const delta = n - m;
  const odd = (delta & 1) !== 0;
  // Diagonals that ran off the edge of the grid are not searched again.
  let fStart = 0, fEnd = 0, bStart = 0, bEnd = 0;
  let furthestX = 0;
  let furthestY = 0;
  for (let d = 0; d < maxD; d++) {
    if (d > kMaxExactDistance) {
      const inside = furthestX + furthestY > 0 && furthestX + furthestY < n + m;
      return inside ? [aLo + furthestX, bLo + furthestY] : null;
    }
    for (let k = -d + fStart; k <= d - fEnd; k += 2) {
      const i = offset + k;
      let x = k === -d || (k !== d && forward[i - 1] < forward[i + 1]) ? forward[i + 1] : forward[i - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[aLo + x] === b[bLo + y]) { x++; y++; }
      forward[i] = x;
      if (x <= n && y <= m && x + y > furthestX + furthestY) {
        furthestX = x;
        furthestY = y;
      }
      if (x > n) fEnd += 2;
      else if (y > m) fStart += 2;
      else if (odd) {
        const j = offset + delta - k;
        if (j >= 0 && j < size && backward[j] !== -1 && x >= n - backward[j]) return [aLo + x, bLo + y];
      }
    }
    for (let k = -d + bStart; k <= d - bEnd; k += 2) {
      const i = offset + k;
      let x = k === -d || (k !== d && backward[i - 1] < backward[i + 1]) ? backward[i + 1] : backward[i - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[aHi - 1 - x] === b[bHi - 1 - y]) { x++; y++; }
      backward[i] = x;
      if (x > n) bEnd += 2;
      else if (y > m) bStart += 2;
      else if (!odd) {
        const j = offset + delta - k;
        if (j >= 0 && j < size && forward[j] !== -1) {
          const fx = forward[j];
          const fy = fx - (j - offset);
          if (fx >= n - x) return [aLo + fx, bLo + fy];
        }
      }
    }
  }
  return null;
}

/** Marks in `removed` and `added` the lines a shortest edit script changes. */
function compare(a, b, removed, added) {
  // A line that does not occur in the other text can be in no common
  // subsequence, so it is changed whatever else happens. Taking such lines
  // out first leaves the longest common subsequence as it was and keeps
  // the search cheap when formatting rewrote most lines of a long file.
  const inB = new Uint8Array(a.length + b.length);
  for (const id of b) inB[id] = 1;
  const inA = new Uint8Array(a.length + b.length);
  for (const id of a) inA[id] = 1;
  const aIndex = [];
  const bIndex = [];
  for (let i = 0; i < a.length; i++) {
    if (inB[a[i]]) aIndex.push(i);
    else removed[i] = 1;
  }
  for (let j = 0; j < b.length; j++) {
    if (inA[b[j]]) bIndex.push(j);
    else added[j] = 1;
  }
  const fa = Int32Array.from(aIndex, (i) => a[i]);
  const fb = Int32Array.from(bIndex, (j) => b[j]);
  const mark = (x0, x1, y0, y1) => {
    for (let x = x0; x < x1; x++) removed[aIndex[x]] = 1;
    for (let y = y0; y < y1; y++) added[bIndex[y]] = 1;
  };
  // Work on an explicit stack: deep recursion could overflow on long files.
  const stack = [[0, fa.length, 0, fb.length]];
  while (stack.length > 0) {
    let [x0, x1, y0, y1] = stack.pop();
    while (x0 < x1 && y0 < y1 && fa[x0] === fb[y0]) { x0++; y0++; }
    while (x0 < x1 && y0 < y1 && fa[x1 - 1] === fb[y1 - 1]) { x1--; y1--; }
    const split = x0 === x1 || y0 === y1 ? null : middleSnake(fa, x0, x1, fb, y0, y1);
    if (split === null) mark(x0, x1, y0, y1);
    else stack.push([split[0], x1, split[1], y1], [x0, split[0], y0, split[1]]);
  }
}

/** Returns the edit script as a list of [op, line], op being ' ', '-' or '+'. */
function editScript(aLines, bLines) {
  const [a, b] = toIds(aLines, bLines);
  const removed = new Uint8Array(a.length);
  const added = new Uint8Array(b.length);
  compare(a, b, removed, added);
  const ops = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && removed[i]) ops.push(['-', aLines[i++]]);
    else if (j < b.length && added[j]) ops.push(['+', bLines[j++]]);
    else {
      ops.push([' ', aLines[i++]]);
      j++;
    }
  }
  return ops;
}

/** Returns the range part of a hunk header the way `diff -u` writes it. */
function hunkRange(start, count) {
  if (count === 1) return `${start}`;
  return `${count === 0 ? start - 1 : start},${count}`;
}

const kColors = { header: '\x1b[1m', hunk: '\x1b[36m', '-': '\x1b[31m', '+': '\x1b[32m', reset: '\x1b[0m' };

/**
 * Returns the unified diff that turns `oldText` into `newText`, with
 * `---`/`+++` headers naming `oldLabel` and `newLabel`; "" when the texts
 * are equal. With `color` the lines carry ANSI colours.
 */
function unifiedDiff(oldText, newText, { oldLabel, newLabel, color = false }) {
  if (oldText === newText) return '';
  const paint = (kind, s) => (color ? `${kColors[kind]}${s}${kColors.reset}` : s);
  const ops = editScript(splitLines(oldText), splitLines(newText));
  const out = [paint('header', `--- ${oldLabel}`), paint('header', `+++ ${newLabel}`)];
  let k = 0;
  // Line numbers (1-based) in the old and new text of ops[k].
  let oldLine = 1;
  let newLine = 1;
  while (k < ops.length) {
    while (k < ops.length && ops[k][0] === ' ') { k++; oldLine++; newLine++; }
    if (k === ops.length) break;
    // A hunk starts kContextLines before the change and runs on while the
    // next change is at most two contexts away.
    const lead = Math.min(kContextLines, oldLine - 1);
    const start = k - lead;
    let end = k;
    let lastChange = k;
    while (end < ops.length) {
      if (ops[end][0] !== ' ') lastChange = end;
      else if (end - lastChange > 2 * kContextLines) break;
      end++;
    }
    end = Math.min(ops.length, lastChange + 1 + kContextLines);
    const hunk = ops.slice(start, end);
    const oldCount = hunk.filter(([op]) => op !== '+').length;
    const newCount = hunk.filter(([op]) => op !== '-').length;
    const oldStart = oldLine - lead;
    const newStart = newLine - lead;
    out.push(paint('hunk', `@@ -${hunkRange(oldStart, oldCount)} +${hunkRange(newStart, newCount)} @@`));
    for (const [op, line] of hunk) {
      const body = line.endsWith('\n') ? line.slice(0, -1) : line;
      out.push(op === ' ' ? ` ${body}` : paint(op, `${op}${body}`));
      if (!line.endsWith('\n')) out.push('\\ No newline at end of file');
    }
    oldLine = oldStart + oldCount;
    newLine = newStart + newCount;
    k = end;
  }
  return `${out.join('\n')}\n`;
}

module.exports = { unifiedDiff, editScript, splitLines };
