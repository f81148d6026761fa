'use strict';
// Kill -9 at every point where `tidymark format` changes the file system.
// strace's fault injection kills the run on entry to the Nth call of one
// system call, for every N that call reaches on a small tree (rewrites that
// shrink, grow and keep the size, a larger file, a symbolic link, files
// with their own modes). After each kill every file must hold its whole old
// or its whole new text, and a normal run afterwards must leave the tree
// formatted, modes kept, with nothing else in it.
const test = require('node:test');
const assert = require('node:assert');
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { formatMarkdown } = require('../../lib');

const cli = path.join(__dirname, '..', '..', 'bin', 'tidymark.js');

// The calls that create, write, flush, rename, remove or lock files, and
// close (the close of a written file is where some file systems report a
// failed write).
const SYSCALLS = [
  'openat', 'write', 'pwrite64', 'fchmod', 'fchown', 'fsetxattr', 'fremovexattr',
  'fallocate', 'ftruncate', 'fdatasync', 'fsync', 'syncfs', 'flock', 'close',
  'rename', 'renameat', 'renameat2', 'unlink', 'unlinkat',
];
// Runs at once; each is a short strace'd node process.
const PARALLEL = 4;

const big = Array.from({ length: 40000 }, (_, i) => `* item ${i}\n`).join('');
const FILES = {
  'shrink.md': { text: 'Title\n=====\n\nSome text.\n', mode: 0o644 },
  'grow.md': { text: 'Hello', mode: 0o600 },
  'same.md': { text: '* a\n* b\n', mode: 0o640 },
  'done.md': { text: 'Done.\n', mode: 0o644 },
  'big.md': { text: big, mode: 0o644 },
  'sub/target.md': { text: '+ linked\n', mode: 0o755 },
};
const LINKS = { 'link.md': 'sub/target.md' };

function straceWorks() {
  const r = spawnSync('strace', ['-qq', '-o', '/dev/null', 'true']);
  return !r.error && r.status === 0;
}

function makeTree() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-crash-'));
  for (const [name, { text, mode }] of Object.entries(FILES)) {
    const full = path.join(root, name);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, text);
    fs.chmodSync(full, mode);
  }
  for (const [name, target] of Object.entries(LINKS)) fs.symlinkSync(target, path.join(root, name));
  return root;
}

// Every path the run may touch: strace traces (and injects into) only calls
// on these, so node's own start-up does not count.
function traced(root) {
  const paths = [root, path.join(root, 'sub')];
  for (const name of [...Object.keys(FILES), ...Object.keys(LINKS)]) {
    const full = path.join(root, name);
    paths.push(full, path.join(path.dirname(full), `.${path.basename(full)}.tidymark-tmp`));
  }
  return paths.flatMap((p) => ['-P', p]);
}

function run(args) {
  return new Promise((resolve) => {
    const child = spawn('strace', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('close', (code, signal) => resolve({ code, signal, stderr }));
  });
}

function straceArgs(root, syscall, extra) {
  return ['-f', '-qq', '-e', `trace=${syscall}`, ...extra, ...traced(root),
    process.execPath, cli, 'format', '-q', root];
}

// How often a normal run makes `syscall` on a fresh tree.
async function countCalls(syscall) {
  const root = makeTree();
  const log = path.join(root, '..', `${path.basename(root)}.log`);
  try {
    await run(straceArgs(root, syscall, ['-o', log]));
    const lines = fs.readFileSync(log, 'utf8').split('\n');
    return lines.filter((l) => new RegExp(`^(\\d+ +)?${syscall}\\(`).test(l)).length;
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
    fs.rmSync(log, { force: true });
  }
}

function listTree(root) {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, e.name);
      const rel = path.relative(root, full);
      if (e.isDirectory()) walk(full);
      else out.push(rel);
    }
  };
  walk(root);
  return out.sort();
}

const expectedNames = [...Object.keys(FILES), ...Object.keys(LINKS)].sort();

// Checks the tree after a kill; returns what is wrong, or ''.
function checkKilled(root) {
  for (const [name, { text, mode }] of Object.entries(FILES)) {
    const now = fs.readFileSync(path.join(root, name), 'utf8');
    if (now !== text && now !== formatMarkdown(text)) return `${name} is damaged (${now.length} bytes)`;
    const m = fs.statSync(path.join(root, name)).mode & 0o7777;
    if (m !== mode) return `${name} has mode ${m.toString(8)}`;
  }
  for (const [name, target] of Object.entries(LINKS)) {
    if (fs.readlinkSync(path.join(root, name)) !== target) return `${name} is no longer the link`;
  }
  const stray = listTree(root).filter((n) => !expectedNames.includes(n) && !/(^|\/)\.[^/]*\.tidymark-tmp$/.test(n));
  return stray.length ? `left behind: ${stray.join(', ')}` : '';
}

// Checks the tree after the normal run that follows; returns '' or a fault.
function checkRecovered(root, result) {
  if (result.code !== 0) return `the run after exited ${result.code}: ${result.stderr}`;
  for (const [name, { text, mode }] of Object.entries(FILES)) {
    if (fs.readFileSync(path.join(root, name), 'utf8') !== formatMarkdown(text)) return `${name} not formatted`;
    const m = fs.statSync(path.join(root, name)).mode & 0o7777;
    if (m !== mode) return `${name} has mode ${m.toString(8)}`;
  }
  const names = listTree(root);
  return names.join() === expectedNames.join() ? '' : `tree holds ${names.join(', ')}`;
}

async function killPoint(syscall, n) {
  const root = makeTree();
  try {
    const killed = await run(straceArgs(root, syscall, ['-o', '/dev/null', '-e', `inject=${syscall}:signal=KILL:when=${n}`]));
    if (killed.code === 0) return `${syscall} #${n}: the run was not killed`;
    const afterKill = checkKilled(root);
    if (afterKill) return `${syscall} #${n}: ${afterKill}`;
    const again = await new Promise((resolve) => {
      const child = spawn(process.execPath, [cli, 'format', '-q', root], { stdio: ['ignore', 'ignore', 'pipe'] });
      let stderr = '';
      child.stderr.on('data', (d) => { stderr += d; });
      child.on('close', (code) => resolve({ code, stderr }));
    });
    const recovered = checkRecovered(root, again);
    return recovered ? `${syscall} #${n}, then a normal run: ${recovered}` : '';
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

test('kill -9 on entry to any file-changing call leaves every file old or new', { timeout: 600000 }, async (t) => {
  if (!straceWorks()) {
    t.skip('strace is missing or may not trace here (Debian package strace)');
    return;
  }
  const points = [];
  for (const syscall of SYSCALLS) {
    const count = await countCalls(syscall);
    for (let n = 1; n <= count; n++) points.push([syscall, n]);
  }
  // The write path must have been seen at all, or the test tests nothing.
  const seen = new Set(points.map(([s]) => s));
  for (const s of ['openat', 'pwrite64', 'flock']) assert.ok(seen.has(s), `no ${s} calls traced`);
  assert.ok(seen.has('rename') || seen.has('renameat') || seen.has('renameat2'), 'no rename traced');

  const faults = [];
  let next = 0;
  const worker = async () => {
    while (next < points.length) {
      const [syscall, n] = points[next++];
      const fault = await killPoint(syscall, n);
      if (fault) faults.push(fault);
    }
  };
  await Promise.all(Array.from({ length: PARALLEL }, worker));
  assert.deepStrictEqual(faults, [], `${faults.length} of ${points.length} kill points left a fault`);
  t.diagnostic(`${points.length} kill points`);
});
