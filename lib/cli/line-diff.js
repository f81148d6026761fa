'use strict';
// Which lines of two texts a diff shows as removed and added, in close to
// linear time on the changes formatting makes. Those are local: most lines
// stay as they were and each change touches a few lines, so the work goes
// into finding the unchanged runs and only the short regions between them
// are compared exactly, with the `diff` package (Myers' O(ND) algorithm).
// A plain O(ND) search over a whole long file took minutes; here the work
// per region is bounded, and a region past the bound is shown as replaced
// whole: the diff stays correct and applies, it is only not the shortest.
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
  return [Int32Array.from(aLines, idOf), Int32Array.from(bLines, idOf), ids.size];
}

/** Marks a[a0..a1) removed and b[b0..b1) added. */
function markReplaced(a0, a1, b0, b1, removed, added) {
  removed.fill(1, a0, a1);
  added.fill(1, b0, b1);
}

/**
 * Compares a[a0..a1) with b[b0..b1) exactly (past kMaxExactWork: shows the
 * region replaced) and marks the changed lines.
 */
function compareExactly(a, a0, a1, b, b0, b1, removed, added) {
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
  const inA = new Set(a.subarray(a0, a1));
  const inB = new Set(b.subarray(b0, b1));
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

/**
 * Returns the pairs [i, j] of lines that occur exactly once in a[a0..a1)
 * and once in b[b0..b1), equal to each other, as the longest list that is
 * in order on both sides (patience sorting: O(k log k) for k such pairs).
 */
function uniqueAnchors(a, a0, a1, b, b0, b1, idCount) {
  const countA = new Uint8Array(idCount);
  const countB = new Uint8Array(idCount);
  const posB = new Int32Array(idCount);
  for (let i = a0; i < a1; i++) if (countA[a[i]] < 2) countA[a[i]]++;
  for (let j = b0; j < b1; j++) {
    if (countB[b[j]] < 2) countB[b[j]]++;
    posB[b[j]] = j;
  }
  const pairs = [];
  for (let i = a0; i < a1; i++) {
    const id = a[i];
    if (countA[id] === 1 && countB[id] === 1) pairs.push(i, posB[id]);
  }
  // Longest increasing run of j in the order of i: tails[k] is the pair
  // index ending the best chain of length k + 1; previous links the chains.
  const count = pairs.length / 2;
  const tails = [];
  const previous = new Int32Array(count);
  for (let p = 0; p < count; p++) {
    const j = pairs[2 * p + 1];
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (pairs[2 * tails[mid] + 1] < j) lo = mid + 1;
      else hi = mid;
    }
    previous[p] = lo > 0 ? tails[lo - 1] : -1;
    tails[lo] = p;
  }
  const anchors = [];
  for (let p = tails.length > 0 ? tails[tails.length - 1] : -1; p !== -1; p = previous[p]) {
    anchors.push([pairs[2 * p], pairs[2 * p + 1]]);
  }
  return anchors.reverse();
}

/** Returns a key for the kRunLines lines from `start`, or null past `end`. */
function runKey(lines, start, end) {
  if (start + kRunLines > end) return null;
  let key = `${lines[start]}`;
  for (let k = 1; k < kRunLines; k++) key += `,${lines[start + k]}`;
  return key;
}

/**
 * Returns the offsets [di, dj] from (i, j) of the nearest run of kRunLines
 * equal lines in a[i..a1) and b[j..b1), looking at most kMaxChangeLines
 * ahead on each side; null when there is none.
 */
function nextRun(a, i, a1, b, j, b1) {
  const firstA = new Map();
  const firstB = new Map();
  const limit = Math.min(kMaxChangeLines, Math.max(a1 - i, b1 - j));
  for (let d = 0; d < limit; d++) {
    const keyA = runKey(a, i + d, a1);
    const keyB = runKey(b, j + d, b1);
    if (keyA === null && keyB === null) return null;
    if (keyA !== null && !firstA.has(keyA)) firstA.set(keyA, d);
    if (keyB !== null && !firstB.has(keyB)) firstB.set(keyB, d);
    const inB = keyA === null ? undefined : firstB.get(keyA);
    const inA = keyB === null ? undefined : firstA.get(keyB);
    if (inB !== undefined && (inA === undefined || inB <= inA)) return [d, inB];
    if (inA !== undefined) return [inA, d];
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
    const run = nextRun(a, i, a1, b, j, b1);
    if (run === null) {
      // No run within reach: give up the next stretch as replaced.
      const ni = Math.min(a1, i + kMaxChangeLines);
      const nj = Math.min(b1, j + kMaxChangeLines);
      if (ni === a1 || nj === b1) break;
      compareExactly(a, i, ni, b, j, nj, removed, added);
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

/** Compares one region: exactly when it is short, else by unchanged runs. */
function compareRegion(a, a0, a1, b, b0, b1, removed, added) {
  while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) { a0++; b0++; }
  while (a0 < a1 && b0 < b1 && a[a1 - 1] === b[b1 - 1]) { a1--; b1--; }
  if (a1 - a0 + b1 - b0 <= kExactLines) compareExactly(a, a0, a1, b, b0, b1, removed, added);
  else compareByRuns(a, a0, a1, b, b0, b1, removed, added);
}

/**
 * Returns { removed, added }: for each line of `aLines` and of `bLines`,
 * 1 when the diff shows it as removed or added. Lines are compared as
 * strings, whole.
 */
function changedLines(aLines, bLines) {
  const [a, b, idCount] = toIds(aLines, bLines);
  const removed = new Uint8Array(a.length);
  const added = new Uint8Array(b.length);
  let a0 = 0;
  let b0 = 0;
  let a1 = a.length;
  let b1 = b.length;
  while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) { a0++; b0++; }
  while (a0 < a1 && b0 < b1 && a[a1 - 1] === b[b1 - 1]) { a1--; b1--; }
  if (a1 - a0 + b1 - b0 <= kExactLines) {
    compareExactly(a, a0, a1, b, b0, b1, removed, added);
    return { removed, added };
  }
  // Lines that occur once on each side pin the two texts together first
  // (they are almost always the same line, kept), and the regions between
  // them are compared on their own.
  for (const [i, j] of uniqueAnchors(a, a0, a1, b, b0, b1, idCount)) {
    compareRegion(a, a0, i, b, b0, j, removed, added);
    a0 = i + 1;
    b0 = j + 1;
  }
  compareRegion(a, a0, a1, b, b0, b1, removed, added);
  return { removed, added };
}

module.exports = { changedLines };
