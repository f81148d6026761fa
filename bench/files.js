#!/usr/bin/env node
'use strict';
// Batch file throughput: copies DIR (default ../shared/corpus/public) to a
// temporary folder and, in the same process, times checkFiles over it beside a
// JavaScript loop doing the same work (walk the tree with the default
// exclusions, read every .md file, call formatMarkdown, compare), median of N
// runs after one warm-up. Then runs formatFiles twice over a second copy and
// shows that the second run writes nothing (changed results, and files whose
// inode, mtime or ctime moved). Ends with
//
//   bench:files: checkFiles X files/s (Y MB/s), JS loop Z files/s (W MB/s), ratio R; ...
//
//   node bench/files.js [DIR] [--repeat N]
const fs = require('fs');
const os = require('os');
const path = require('path');
const { option, positionals, defaultCorpus } = require('./native-build');
const tidymark = require('../lib');

// The bar this benchmark is judged by: checkFiles against the JS loop.
const TARGET_RATIO = 1.5;
const DEFAULT_EXCLUDES = new Set(['node_modules', 'target', '.git', 'vendor', 'dist', 'build']);

const args = process.argv.slice(2);
const source = path.resolve(positionals(args)[0] || defaultCorpus());
const repeat = Math.max(1, Number(option(args, '--repeat', '5')) || 5);

if (!fs.existsSync(source) || !fs.statSync(source).isDirectory()) {
  console.error(`bench:files: no directory at ${source}`);
  process.exit(1);
}

function copyTree(label) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `tidymark-bench-${label}-`));
  const dest = path.join(dir, 'corpus');
  fs.cpSync(source, dest, { recursive: true });
  // The copy keeps the source's modes; a read-only corpus would make
  // formatFiles refuse every file, so the copy is made writable.
  makeWritable(dest);
  return { dir, dest };
}

function makeWritable(p) {
  const st = fs.lstatSync(p);
  if (st.isSymbolicLink()) return;
  fs.chmodSync(p, st.mode | 0o200);
  if (st.isDirectory()) for (const name of fs.readdirSync(p)) makeWritable(path.join(p, name));
}

// The JS side's discovery: depth first, names in byte order, the default
// exclusions on every level, "*.md" case-sensitively as the directory search
// does.
function collectMarkdown(dir, out) {
  const names = fs.readdirSync(dir).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  for (const name of names) {
    if (DEFAULT_EXCLUDES.has(name)) continue;
    const full = path.join(dir, name);
    let st;
    try {
      st = fs.statSync(full);
    } catch {
      continue;
    }
    if (st.isDirectory()) collectMarkdown(full, out);
    else if (st.isFile() && name.endsWith('.md')) out.push(full);
  }
  return out;
}

function jsLoop(dir) {
  const files = collectMarkdown(dir, []);
  let bytes = 0;
  let changed = 0;
  for (const file of files) {
    const buf = fs.readFileSync(file);
    bytes += buf.length;
    const text = buf.toString('utf8');
    if (tidymark.formatMarkdown(text) !== text) changed++;
  }
  return { files: files.length, changed, bytes };
}

function nativeCheck(dir) {
  const results = tidymark.checkFiles([dir]);
  let changed = 0;
  for (const r of results) if (r.changed) changed++;
  return { files: results.length, changed };
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function time(fn) {
  fn();  // warm-up: page cache, JIT, allocator
  const times = [];
  let last;
  for (let i = 0; i < repeat; i++) {
    const t0 = process.hrtime.bigint();
    last = fn();
    times.push(Number(process.hrtime.bigint() - t0) / 1e9);
  }
  return { seconds: median(times), result: last };
}

function snapshot(dir) {
  const map = new Map();
  for (const file of collectMarkdown(dir, [])) {
    const st = fs.statSync(file, { bigint: true });
    map.set(file, `${st.ino}:${st.mtimeNs}:${st.ctimeNs}`);
  }
  return map;
}

const fmt = (n, digits = 0) => n.toFixed(digits);

const check = copyTree('check');
let summary;
try {
  const js = time(() => jsLoop(check.dest));
  const native = time(() => nativeCheck(check.dest));
  const mb = js.result.bytes / 1e6;
  const nativeFps = native.result.files / native.seconds;
  const jsFps = js.result.files / js.seconds;
  const ratio = js.seconds / native.seconds;
  console.log(`corpus: ${source}`);
  console.log(`files: ${native.result.files} found by checkFiles, ${js.result.files} by the JS walk, ${fmt(mb, 1)} MB`);
  console.log(`checkFiles: ${fmt(native.seconds * 1e3, 1)} ms, ${fmt(nativeFps)} files/s, ${fmt(mb / native.seconds, 1)} MB/s, ${native.result.changed} would change (median of ${repeat})`);
  console.log(`JS loop:    ${fmt(js.seconds * 1e3, 1)} ms, ${fmt(jsFps)} files/s, ${fmt(mb / js.seconds, 1)} MB/s, ${js.result.changed} would change (median of ${repeat})`);
  console.log(`ratio: ${fmt(ratio, 2)}x (bar ${TARGET_RATIO}x) ${ratio >= TARGET_RATIO ? 'met' : 'NOT met'}`);
  summary = `checkFiles ${fmt(nativeFps)} files/s (${fmt(mb / native.seconds, 1)} MB/s), ` +
    `JS loop ${fmt(jsFps)} files/s (${fmt(mb / js.seconds, 1)} MB/s), ratio ${fmt(ratio, 2)}`;
} finally {
  fs.rmSync(check.dir, { recursive: true, force: true });
}

const write = copyTree('format');
try {
  const first = tidymark.formatFiles([write.dest]);
  const errors = first.filter((r) => r.error);
  const before = snapshot(write.dest);
  const t0 = process.hrtime.bigint();
  const second = tidymark.formatFiles([write.dest]);
  const secondMs = Number(process.hrtime.bigint() - t0) / 1e6;
  const after = snapshot(write.dest);
  let touched = 0;
  for (const [file, stamp] of before) if (after.get(file) !== stamp) touched++;
  const changedAgain = second.filter((r) => r.changed).length;
  console.log(`formatFiles, first run: ${first.filter((r) => r.changed).length} of ${first.length} rewritten, ${errors.length} errors`);
  for (const e of errors.slice(0, 5)) console.log(`  ${e.path}: ${e.error}`);
  console.log(`formatFiles, second run: ${fmt(secondMs, 1)} ms, ${changedAgain} rewritten, ${touched} files with a new inode, mtime or ctime`);
  summary += `; second formatFiles: ${changedAgain} rewritten, ${touched} touched`;
} finally {
  fs.rmSync(write.dir, { recursive: true, force: true });
}
console.log(`bench:files: ${summary}`);
