'use strict';
// The unified diff behind `tidymark check --diff`: hunk headers and context
// exactly as `diff -u` writes them, and, on random texts, a diff that
// `patch` applies and that changes no more lines than `diff --minimal`.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { unifiedDiff } = require('../../lib/cli/diff');

const diff = (a, b) => unifiedDiff(a, b, { oldLabel: 'f', newLabel: 'f' });
const lines = (n, from = 1) => Array.from({ length: n }, (_, i) => `${from + i}\n`).join('');

const kCases = [
  ['equal texts give no diff', 'a\nb\n', 'a\nb\n', ''],
  ['both empty give no diff', '', '', ''],
  ['an empty old text starts at line 0', '', 'a\n', '--- f\n+++ f\n@@ -0,0 +1 @@\n+a\n'],
  ['an empty new text ends at line 0', 'a\nb\n', '', '--- f\n+++ f\n@@ -1,2 +0,0 @@\n-a\n-b\n'],
  ['a missing final line feed is marked', 'a', 'a\n', '--- f\n+++ f\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\n'],
  ['the mark follows a kept line without a line feed', 'x\na', 'y\na',
    '--- f\n+++ f\n@@ -1,2 +1,2 @@\n-x\n+y\n a\n\\ No newline at end of file\n'],
  ['a carriage return is part of the line', 'a\r\nb\n', 'a\nb\n', '--- f\n+++ f\n@@ -1,2 +1,2 @@\n-a\r\n+a\n b\n'],
  ['context is three lines each side', lines(10), lines(10).replace('5\n', 'five\n'),
    '--- f\n+++ f\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n'],
  ['changes six lines apart share one hunk', lines(12), lines(12).replace('3\n', 'c\n').replace('10\n', 'j\n'),
    '--- f\n+++ f\n@@ -1,12 +1,12 @@\n 1\n 2\n-3\n+c\n 4\n 5\n 6\n 7\n 8\n 9\n-10\n+j\n 11\n 12\n'],
  ['changes seven lines apart get two hunks', lines(14), lines(14).replace('3\n', 'c\n').replace('11\n', 'k\n'),
    '--- f\n+++ f\n@@ -1,6 +1,6 @@\n 1\n 2\n-3\n+c\n 4\n 5\n 6\n@@ -8,7 +8,7 @@\n 8\n 9\n 10\n-11\n+k\n 12\n 13\n 14\n'],
  ['an insertion counts new lines only', 'a\nb\n', 'a\nx\nb\n', '--- f\n+++ f\n@@ -1,2 +1,3 @@\n a\n+x\n b\n'],
];

test('unified diff layout', () => {
  for (const [name, a, b, expected] of kCases) assert.equal(diff(a, b), expected, name);
});

test('colours wrap headers, hunk headers and changed lines only', () => {
  const out = unifiedDiff('a\nb\n', 'a\nc\n', { oldLabel: 'f', newLabel: 'f', color: true });
  assert.equal(out, '\x1b[1m--- f\x1b[0m\n\x1b[1m+++ f\x1b[0m\n\x1b[36m@@ -1,2 +1,2 @@\x1b[0m\n a\n' +
    '\x1b[31m-b\x1b[0m\n\x1b[32m+c\x1b[0m\n');
});

const hasCommand = (name) => spawnSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' }).status === 0;
// Enough random pairs to meet the awkward shapes (empty sides, repeated
// lines, no final line feed) many times over.
const kRandomPairs = 300;

/** Returns a seeded generator of integers below n (an LCG, exact in 32 bits). */
function randomGenerator(seed) {
  return (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 16) % n;
  };
}

/** Applies `diffText` to a file holding `a` with patch; returns the result. */
function applyPatch(dir, a, diffText) {
  fs.writeFileSync(path.join(dir, 'f'), a);
  const p = spawnSync('patch', ['-s', '-p0'], { cwd: dir, input: diffText, encoding: 'utf8' });
  assert.equal(p.status, 0, `${p.stdout}${p.stderr}`);
  return fs.readFileSync(path.join(dir, 'f'), 'utf8');
}

test('random diffs apply with patch and are minimal', { skip: !(hasCommand('patch') && hasCommand('diff')) && 'needs patch and diff' }, () => {
  const random = randomGenerator(12345);
  const words = ['a', 'b', 'c', '', 'a b'];
  const text = () => {
    const n = random(40);
    const t = Array.from({ length: n }, () => words[random(words.length)]).join('\n');
    return random(3) === 0 ? t : `${t}\n`;
  };
  const changedLines = (d) => d.split('\n').filter((l) => /^[-+]/.test(l) && !/^(---|\+\+\+) /.test(l)).length;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-diff-'));
  try {
    for (let i = 0; i < kRandomPairs; i++) {
      const a = text();
      const b = text();
      const d = diff(a, b);
      if (a === b) {
        assert.equal(d, '');
        continue;
      }
      fs.writeFileSync(path.join(dir, 'f'), a);
      fs.writeFileSync(path.join(dir, 'g'), b);
      const gnu = spawnSync('diff', ['-u', '--minimal', 'f', 'g'], { cwd: dir, encoding: 'utf8' }).stdout;
      assert.equal(changedLines(d), changedLines(gnu), `${JSON.stringify(a)} -> ${JSON.stringify(b)}`);
      assert.equal(applyPatch(dir, a, d), b, `${JSON.stringify(a)} -> ${JSON.stringify(b)}`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a diff too expensive to be exact still applies', { skip: !hasCommand('patch') && 'needs patch' }, () => {
  // Thousands of lines drawn from a few values: the edit distance runs far
  // past the point where the search stops being exact.
  const random = randomGenerator(99);
  const text = () => `${Array.from({ length: 4000 }, () => 'abcdefgh'[random(8)]).join('\n')}\n`;
  const a = text();
  const b = text();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-diff-'));
  try {
    assert.equal(applyPatch(dir, a, diff(a, b)), b);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
