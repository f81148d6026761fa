'use strict';
// Which lines of two texts a diff shows as removed and added, in close to
// linear time on the changes formatting makes. Those are local: most lines
// stay as they were and each change touches a few lines. So the two texts
// are walked together: equal lines are passed over, and at each change the
// nearest unchanged run of lines on both sides ends it; only the short
// region in between is compared exactly, with the `diff` package (Myers'
// O(ND) algorithm), under a bound on its work. A plain O(ND) search over a
// whole long file took minutes. Past a bound a region is shown replaced
// whole: the diff stays correct and applies, it is only not the shortest.
// Texts short enough are compared exactly as a whole.
//
// Lines are compared as strings: pinning the texts first on lines that
// occur once on each side would need every line hashed into one table,
// which alone cost a second per 50 MB, and formatting moves no lines.
const { diffArrays } = require('diff');

// Texts (or regions) of up to this many lines, both sides together, are
// compared exactly: the result is a shortest diff, as `diff --minimal`
// gives, and the cost stays below a few million steps.
const kExactLines = 2000;
// Bound on the steps of one exact comparison (region lines times edit
// length); a region whose shortest diff would cost more is shown replaced.
const kMaxExactWork = 20e6;
// An unchanged run is taken as the end of a change once this many lines in
// a row are equal: single equal lines (empty lines, fences) recur
// everywhere and would tie the two texts together at the wrong places.
const kRunLines = 3;
// How far (in lines on each side) the search for the end of a change looks
// before it gives the stretch up as replaced. Formatting rewrites at most a
// block at a time, far below this.
const kMaxChangeLines = 50000;
// Changes up to this many lines on a side are ended by trying each offset
// in turn, which is cheaper than indexing the lines ahead.
const kNearLines = 8;
// A line that recurs more often than this within a change (an empty line,
// a fence) is tried as the start of a run only at its first occurrences;
// the run is then found from its next line instead.
const kMaxCandidates = 8;

/** Marks a[a0..a1) removed and b[b0..b1) added. */
function markReplaced(a0, a1, b0, b1, removed, added) {
  removed.fill(1, a0, a1);
  added.fill(1, b0, b1);
}

/**
 * Compares a[a0..a1) with b[b0..b1) exactly (past kMaxExactWork: shows the
 * region replaced) and marks the changed lines. `lines`, when given, holds
 * the lines of each side of a larger region around this one ({ inA, inB },
 * anything with has()).
 */
function compareExactly(a, a0, a1, b, b0, b1, removed, added, lines = null) {
  while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) { a0++; b0++; }
  while (a0 < a1 && b0 < b1 && a[a1 - 1] === b[b1 - 1]) { a1--; b1--; }
  if (a0 === a1 || b0 === b1) {
    markReplaced(a0, a1, b0, b1, removed, added);
    return;
  }
  // A line that does not occur on the other side is in no common
  // subsequence, so it is changed whatever else happens. Taking such lines
  // out first leaves the longest common subsequence as it was and keeps the
  // search cheap when formatting rewrote every line of a block.
  const inA = lines === null ? new Set(a.slice(a0, a1)) : lines.inA;
  const inB = lines === null ? new Set(b.slice(b0, b1)) : lines.inB;
  const aIndex = [];
  const bIndex = [];
  for (let i = a0; i < a1; i++) {
    if (inB.has(a[i])) aIndex.push(i);
    else removed[i] = 1;
  }
  for (let j = b0; j < b1; j++) {
    if (inA.has(b[j])) bIndex.push(j);
    else added[j] = 1;
  }
  if (aIndex.length === 0 || bIndex.length === 0) {
    for (const i of aIndex) removed[i] = 1;
    for (const j of bIndex) added[j] = 1;
    return;
  }
  const fa = aIndex.map((i) => a[i]);
  const fb = bIndex.map((j) => b[j]);
  const maxEditLength = Math.max(1, Math.floor(kMaxExactWork / (fa.length + fb.length)));
  const parts = diffArrays(fa, fb, { maxEditLength });
  if (parts === undefined) {
    for (const i of aIndex) removed[i] = 1;
    for (const j of bIndex) added[j] = 1;
    return;
  }
  let x = 0;
  let y = 0;
  for (const part of parts) {
    if (part.removed) {
      for (let k = 0; k < part.count; k++) removed[aIndex[x++]] = 1;
    } else if (part.added) {
      for (let k = 0; k < part.count; k++) added[bIndex[y++]] = 1;
    } else {
      x += part.count;
      y += part.count;
    }
  }
}

/** Returns whether a[i..) and b[j..) start with kRunLines equal lines. */
function runAt(a, i, a1, b, j, b1) {
  if (i + kRunLines > a1 || j + kRunLines > b1) return false;
  for (let k = 0; k < kRunLines; k++) if (a[i + k] !== b[j + k]) return false;
  return true;
}

/**
 * Returns the offsets [di, dj] from (i, j) of the nearest run of kRunLines
 * equal lines in a[i..a1) and b[j..b1), looking at most kMaxChangeLines
 * ahead on each side; null when there is none, and then `lines` holds the
 * lines looked at on each side ({ inA, inB }).
 */
function nextRun(a, i, a1, b, j, b1, lines) {
  // Most changes are a line or two: try those offsets one by one before
  // indexing the lines ahead.
  for (let d = 1; d <= kNearLines; d++) {
    for (let e = 0; e <= d; e++) {
      if (runAt(a, i + d, a1, b, j + e, b1)) return [d, e];
      if (runAt(a, i + e, a1, b, j + d, b1)) return [e, d];
    }
  }
  return farRun(a, i, a1, b, j, b1, lines);
}

/**
 * Records offset `d` for `line` in `offsets`: a number for a line seen
 * once, then a list that keeps only the first kMaxCandidates.
 */
function remember(offsets, line, d) {
  const seen = offsets.get(line);
  if (seen === undefined) offsets.set(line, d);
  else if (typeof seen === 'number') offsets.set(line, [seen, d]);
  else if (seen.length < kMaxCandidates) seen.push(d);
}

/**
 * nextRun past kNearLines: the lines of each side are indexed as they come,
 * and a line seen on the other side is tried as the start of the run. When
 * there is none, `lines` gets the indexes ({ inA, inB }).
 */
function farRun(a, i, a1, b, j, b1, lines) {
  const inA = new Map();
  const inB = new Map();
  lines.inA = inA;
  lines.inB = inB;
  const limit = Math.min(kMaxChangeLines, Math.max(a1 - i, b1 - j));
  for (let d = 0; d < limit; d++) {
    if (i + d < a1) {
      const line = a[i + d];
      const seen = inB.get(line);
      if (typeof seen === 'number') {
        if (runAt(a, i + d, a1, b, j + seen, b1)) return [d, seen];
      } else if (seen !== undefined) {
        for (const e of seen) if (runAt(a, i + d, a1, b, j + e, b1)) return [d, e];
      }
      remember(inA, line, d);
    }
    if (j + d < b1) {
      const line = b[j + d];
      const seen = inA.get(line);
      if (typeof seen === 'number') {
        if (runAt(a, i + seen, a1, b, j + d, b1)) return [seen, d];
      } else if (seen !== undefined) {
        for (const e of seen) if (runAt(a, i + e, a1, b, j + d, b1)) return [e, d];
      }
      remember(inB, line, d);
    }
  }
  return null;
}

/**
 * Compares a long region by walking both sides together: equal lines are
 * kept, and at each change the nearest unchanged run ends it; the change
 * in between is compared exactly.
 */
function compareByRuns(a, a0, a1, b, b0, b1, removed, added) {
  let i = a0;
  let j = b0;
  while (i < a1 && j < b1) {
    if (a[i] === b[j]) {
      i++;
      j++;
      continue;
    }
    const lines = {};
    const run = nextRun(a, i, a1, b, j, b1, lines);
    if (run === null) {
      // No unchanged run within reach: the next stretch is compared on its
      // own, which keeps the single lines it shares (empty lines between
      // rewritten paragraphs) and shows the rest replaced.
      const ni = Math.min(a1, i + kMaxChangeLines);
      const nj = Math.min(b1, j + kMaxChangeLines);
      if (ni === a1 || nj === b1) break;
      compareExactly(a, i, ni, b, j, nj, removed, added, lines);
      i = ni;
      j = nj;
      continue;
    }
    compareExactly(a, i, i + run[0], b, j, j + run[1], removed, added);
    i += run[0];
    j += run[1];
  }
  compareExactly(a, i, a1, b, j, b1, removed, added);
}

/**
 * Returns { removed, added }: for each line of `aLines` and of `bLines`
 * (strings, compared whole), 1 when the diff shows it as removed or added.
 */
function changedLines(aLines, bLines) {
  const removed = new Uint8Array(aLines.length);
  const added = new Uint8Array(bLines.length);
  let a0 = 0;
  let b0 = 0;
  let a1 = aLines.length;
  let b1 = bLines.length;
  while (a0 < a1 && b0 < b1 && aLines[a0] === bLines[b0]) { a0++; b0++; }
  while (a0 < a1 && b0 < b1 && aLines[a1 - 1] === bLines[b1 - 1]) { a1--; b1--; }
  if (a1 - a0 + b1 - b0 <= kExactLines) compareExactly(aLines, a0, a1, bLines, b0, b1, removed, added);
  else compareByRuns(aLines, a0, a1, bLines, b0, b1, removed, added);
  return { removed, added };
}

module.exports = { changedLines };
