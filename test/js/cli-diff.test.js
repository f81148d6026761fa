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

/** Returns the number of removed and added lines in a unified diff. */
const changedLineCount = (d) => d.split('\n').filter((l) => /^[-+]/.test(l) && !/^(---|\+\+\+) /.test(l)).length;

// Long texts with the local changes formatting makes, where the shortest
// diff is known: each must apply and change exactly those lines. They are
// long enough to go past the exact comparison of whole texts, and the
// repeated ones have no line that occurs only once to pin them.
const kLongCases = [
  {
    name: 'every tenth line rewritten',
    a: Array.from({ length: 100000 }, (_, i) => `line ${i}`),
    edit: (lines) => lines.map((l, i) => (i % 10 === 5 ? `${l} changed` : l)),
    changed: 20000,
  },
  {
    name: 'lines dropped and added, so the sides drift apart',
    a: Array.from({ length: 60000 }, (_, i) => `line ${i}`),
    edit: (lines) => lines.flatMap((l, i) => (i % 100 === 7 ? [] : i % 100 === 50 ? [l, 'new 1', 'new 2'] : [l])),
    changed: 600 + 1200,
  },
  {
    name: 'one block repeated, one line of each copy rewritten',
    a: Array.from({ length: 3000 }, () => ['# Title', '', '* one', '* two', '', 'Some text', 'over lines', '', '```', 'code', '```', '']).flat(),
    edit: (lines) => lines.map((l) => (l.startsWith('* ') ? `- ${l.slice(2)}` : l)),
    changed: 4 * 3000,
  },
  {
    name: 'a long run of rewritten lines in the middle',
    a: Array.from({ length: 20000 }, (_, i) => `line ${i}`),
    edit: (lines) => lines.map((l, i) => (i >= 9000 && i < 12000 ? `* ${l}` : l)),
    changed: 6000,
  },
  {
    name: 'every paragraph rewritten, the empty lines between them kept',
    a: Array.from({ length: 130000 }, (_, i) => (i % 2 === 0 ? `See [link${i}].` : '')),
    edit: (lines) => lines.map((l) => (l === '' ? l : l.replace(/\[(link\d+)\]/, '[$1](/$1)'))),
    changed: 130000,
  },
];

test('long diffs with local changes apply and change only those lines', { skip: !hasCommand('patch') && 'needs patch' }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-diff-'));
  try {
    for (const c of kLongCases) {
      const a = `${c.a.join('\n')}\n`;
      const b = `${c.edit(c.a).join('\n')}\n`;
      const d = diff(a, b);
      assert.equal(changedLineCount(d), c.changed, c.name);
      assert.ok(applyPatch(dir, a, d) === b, c.name);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('long random texts with random local edits give diffs that apply', { skip: !hasCommand('patch') && 'needs patch' }, () => {
  // Few distinct lines, so that runs of equal lines recur by chance and the
  // walk meets false starts; edits of every length up to a few hundred
  // lines, so that both the near and the far search for the end of a
  // change are taken.
  const random = randomGenerator(2024);
  const words = ['', '', 'a', 'b', 'c', '```', '* x', 'text'];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-diff-'));
  try {
    for (let round = 0; round < 20; round++) {
      const a = Array.from({ length: 3000 + random(3000) }, () => words[random(words.length)]);
      const b = [];
      for (let i = 0; i < a.length;) {
        // 0, 1: replace some lines; 2: insert; 3: delete; else keep one.
        const shape = random(20);
        const span = shape === 0 ? random(400) : random(4);
        if (shape < 4) {
          if (shape !== 3) for (let k = 0; k < span; k++) b.push(words[random(words.length)]);
          if (shape !== 2) i += span;
        } else {
          b.push(a[i++]);
        }
      }
      const at = `${a.join('\n')}${random(2) ? '\n' : ''}`;
      const bt = `${b.join('\n')}\n`;
      assert.ok(applyPatch(dir, at, diff(at, bt)) === bt, `round ${round}`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
