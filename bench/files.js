#!/usr/bin/env node
'use strict';
// Batch file throughput: copies DIR (default ../shared/corpus/public) to a
// temporary folder and, in the same process, times checkFiles over it beside a
// JavaScript loop doing the same work (walk the tree with the default
// exclusions, read every .md file, call formatMarkdown, compare), N runs of
// each taken in turn after one warm-up pair. Then runs formatFiles twice over
// a second copy and shows that the second run writes nothing (changed
// results, and files whose inode, mtime or ctime moved). Ends with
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
const repeat = Math.max(1, Number(option(args, '--repeat', '7')) || 7);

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

// The JS side's discovery: depth first, the default exclusions on every
// level, "*.md" case-sensitively as the directory search does. Names are
// sorted the plain JS way (UTF-16 order, which differs from byte order only
// past U+FFFF): the same work, without making the JS side look slow.
function collectMarkdown(dir, out) {
  const names = fs.readdirSync(dir).sort();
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

function seconds(fn) {
  const t0 = process.hrtime.bigint();
  const result = fn();
  return { s: Number(process.hrtime.bigint() - t0) / 1e9, result };
}

// Runs the two sides in turn, one warm-up pair first, so that a change in
// the machine's load hits both; the ratio is the median of the pairs'.
function timePairs(jsFn, nativeFn) {
  jsFn();
  nativeFn();
  const js = [];
  const native = [];
  const ratios = [];
  let jsResult;
  let nativeResult;
  for (let i = 0; i < repeat; i++) {
    const a = seconds(jsFn);
    const b = seconds(nativeFn);
    js.push(a.s);
    native.push(b.s);
    ratios.push(a.s / b.s);
    jsResult = a.result;
    nativeResult = b.result;
  }
  return {
    js: { seconds: median(js), result: jsResult },
    native: { seconds: median(native), result: nativeResult },
    ratio: median(ratios),
    ratios,
  };
}

// Where the JS loop's time goes: its walk, its reads, the formatting calls.
function jsBreakdown(dir) {
  const walk = seconds(() => collectMarkdown(dir, []));
  const read = seconds(() => walk.result.map((f) => fs.readFileSync(f, 'utf8')));
  const format = seconds(() => read.result.forEach((t) => tidymark.formatMarkdown(t)));
  return { walk: walk.s, read: read.s, format: format.s };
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
  const { js, native, ratio, ratios } = timePairs(() => jsLoop(check.dest), () => nativeCheck(check.dest));
  const parts = jsBreakdown(check.dest);
  const mb = js.result.bytes / 1e6;
  const nativeFps = native.result.files / native.seconds;
  const jsFps = js.result.files / js.seconds;
  console.log(`corpus: ${source}`);
  console.log(`files: ${native.result.files} found by checkFiles, ${js.result.files} by the JS walk, ${fmt(mb, 1)} MB`);
  console.log(`checkFiles: ${fmt(native.seconds * 1e3, 1)} ms, ${fmt(nativeFps)} files/s, ${fmt(mb / native.seconds, 1)} MB/s, ${native.result.changed} would change (median of ${repeat})`);
  console.log(`JS loop:    ${fmt(js.seconds * 1e3, 1)} ms, ${fmt(jsFps)} files/s, ${fmt(mb / js.seconds, 1)} MB/s, ${js.result.changed} would change (median of ${repeat})`);
  console.log(`  JS loop parts: walk ${fmt(parts.walk * 1e3, 1)} ms, read ${fmt(parts.read * 1e3, 1)} ms, formatMarkdown ${fmt(parts.format * 1e3, 1)} ms`);
  console.log(`ratio: ${fmt(ratio, 2)}x, median of the pairs ${ratios.map((r) => fmt(r, 2)).join(' ')} (bar ${TARGET_RATIO}x) ${ratio >= TARGET_RATIO ? 'met' : 'NOT met'}`);
  summary = `checkFiles ${fmt(nativeFps)} files/s (${fmt(mb / native.seconds, 1)} MB/s), ` +
    `JS loop ${fmt(jsFps)} files/s (${fmt(mb / js.seconds, 1)} MB/s), ratio ${fmt(ratio, 2)}`;
} finally {
  fs.rmSync(check.dir, { recursive: true, force: true });
}

// What the rewrites cost: formatFiles over fresh copies (each run rewrites
// every file that is not formatted), the median of a few, beside checkFiles
// over the same tree, which does the same reading and formatting.
const writeRuns = Math.min(repeat, 5);
const firstTimes = [];
const checkTimes = [];
for (let i = 0; i < writeRuns; i++) {
  const copy = copyTree('rewrite');
  try {
    checkTimes.push(seconds(() => tidymark.checkFiles([copy.dest])).s);
    firstTimes.push(seconds(() => tidymark.formatFiles([copy.dest])).s);
  } finally {
    fs.rmSync(copy.dir, { recursive: true, force: true });
  }
}

const write = copyTree('format');
try {
  const first = tidymark.formatFiles([write.dest]);
  const errors = first.filter((r) => r.error);
  const rewritten = first.filter((r) => r.changed).length;
  const firstMs = median(firstTimes) * 1e3;
  const checkMs = median(checkTimes) * 1e3;
  console.log(`formatFiles on a fresh copy: ${fmt(firstMs, 1)} ms for ${rewritten} rewrites, ` +
    `checkFiles on it ${fmt(checkMs, 1)} ms, so ${fmt(((firstMs - checkMs) * 1e3) / Math.max(1, rewritten), 0)} µs a rewrite (median of ${writeRuns})`);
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
  summary += `; first formatFiles ${fmt(median(firstTimes) * 1e3, 0)} ms (${rewritten} rewrites); ` +
    `second formatFiles: ${changedAgain} rewritten, ${touched} touched`;
} finally {
  fs.rmSync(write.dir, { recursive: true, force: true });
}
console.log(`bench:files: ${summary}`);
