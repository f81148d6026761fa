#!/usr/bin/env node
'use strict';
// Calls per second through the module, and the share of each call spent
// crossing the JavaScript boundary (reading the argument into UTF-8, making
// the result string) rather than in the native pipeline. Two estimates:
//
// Whole call: the same document timed from JavaScript (formatMarkdown or
// checkMarkdown in a loop: argument and option reading, pipeline, result
// conversion) and in C++ (bench/native/api_bench calls format_markdown or
// check_markdown on the same bytes already in a std::string, same compiled
// code). Share = (JS - native) / JS. Simple, but it subtracts two large
// numbers measured in two processes, so on a busy machine it swings by
// several percent either way.
//
// Boundary alone (the figure the 15% bar is checked on): the same two
// timings of a "pass-through" document, the text of the call (for
// formatMarkdown its output, for checkMarkdown its input) wrapped as front
// matter, which the pipeline copies through without parsing. JS minus
// native is then the cost of moving that many characters in and out, with
// almost no pipeline time to blur it. Share = boundary / (boundary + native
// pipeline time of the real document).
//
//   node bench/api.js [--rounds N] [--min-ms MS] [--build-dir DIR]
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { buildBenchmarks, option } = require('./native-build');

const args = process.argv.slice(2);
const rounds = Number(option(args, '--rounds', '7'));
const minMs = Number(option(args, '--min-ms', '300'));
const buildDir = buildBenchmarks(args);
const binary = process.env.TIDYMARK_BINARY
  ? path.resolve(process.env.TIDYMARK_BINARY)
  : path.join(buildDir, 'tidymark.node');
const tidymark = require(binary);
const nativeBench = path.join(buildDir, 'api_bench');

// A section of ordinary Markdown: headings, wrapped prose with inline
// markup, lists, a quote, code. `extra` is a phrase put into the prose.
function section(i, extra) {
  return [
    `Section ${i}`,
    '==========',
    '',
    `This paragraph number ${i} has *emphasis*, __strong text__, \`inline code\`,`,
    'a [link](https://example.com/path?q=1 "Title") and an ![image](img.png).',
    `It goes on for a while so that wrapping has something to do, ${extra}.`,
    '',
    '* first item',
    '* second item with a longer line of text',
    '    * nested item',
    '',
    '1) one',
    '2) two',
    '',
    '> A quoted line',
    'continued lazily.',
    '',
    '    indented code',
    '    more code',
    '',
    '***',
    '',
  ].join('\n');
}

function document(bytes, extra) {
  let text = '';
  for (let i = 1; Buffer.byteLength(text) < bytes; i += 1) text += section(i, extra);
  return text;
}

// Nanoseconds per call of fn() over one round of at least minMs.
function timeJsRound(fn) {
  let calls = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  do {
    fn();
    calls += 1;
    elapsed = process.hrtime.bigint() - start;
  } while (elapsed < BigInt(minMs) * 1000000n);
  return Number(elapsed) / calls;
}

function timeNativeRound(mode, file) {
  const r = spawnSync(nativeBench, [mode, '1', String(minMs), file], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`api_bench failed: ${r.stderr}`);
  return Number(r.stdout.trim());
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Alternates native and JavaScript rounds so that a change in machine load
// hits both sides alike; returns the two medians in nanoseconds per call.
function timeBoth(mode, file, fn) {
  for (let i = 0; i < 3; i += 1) fn();
  const js = [];
  const native = [];
  for (let r = 0; r < rounds; r += 1) {
    native.push(timeNativeRound(mode, file));
    js.push(timeJsRound(fn));
  }
  return { js: median(js), native: median(native) };
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-bench-api-'));
// Text within Latin-1 fits a one-byte JavaScript string; one character
// beyond it (an em dash, an emoji) makes the result two-byte, 200 KB for a
// 100 KB text, past V8's 128 KB regular object size. The module hands such
// results over as external strings (src/napi/strings.cpp); in a host
// without them V8 would map and unmap a large object per call.
const latin1 = 'naïve café';
const beyond = 'naïve café — 😀';
const doc1k = document(1024, latin1);
const doc100k = document(100 * 1024, latin1);
const doc100kWide = document(100 * 1024, beyond);
const formatted100k = tidymark.formatMarkdown(doc100k);
const formatted100kWide = tidymark.formatMarkdown(doc100kWide);
const cases = [
  ['formatMarkdown', '1 KB', 'format', doc1k, () => tidymark.formatMarkdown(doc1k)],
  ['formatMarkdown', '100 KB', 'format', doc100k, () => tidymark.formatMarkdown(doc100k)],
  ['checkMarkdown', '100 KB formatted', 'check', formatted100k, () => tidymark.checkMarkdown(formatted100k)],
  ['formatMarkdown', '100 KB beyond Latin-1', 'format', doc100kWide, () => tidymark.formatMarkdown(doc100kWide)],
  ['checkMarkdown', '100 KB formatted beyond Latin-1', 'check', formatted100kWide, () => tidymark.checkMarkdown(formatted100kWide)],
];

// Wraps a text as front matter the pipeline passes through unchanged: the
// same characters, with "\n---\n" (which would end the block early) written
// as "\n___\n".
const passThrough = (text) => `---\n${text.replace(/\n---\n/g, '\n___\n')}\n---\n`;

console.log(`bench:api: ${rounds} alternating native/JS rounds of >= ${minMs} ms, medians; addon ${binary}`);
let failed = false;
for (const [name, label, mode, text, fn] of cases) {
  const file = path.join(tmp, `${mode}-${Buffer.byteLength(text)}.md`);
  fs.writeFileSync(file, text);
  const whole = timeBoth(mode, file, fn);
  const wholeShare = Math.max(0, (whole.js - whole.native) / whole.js);

  const moved = passThrough(mode === 'format' ? tidymark.formatMarkdown(text) : text);
  const movedFile = path.join(tmp, `pass-${mode}-${Buffer.byteLength(text)}.md`);
  fs.writeFileSync(movedFile, moved);
  const call = mode === 'format' ? tidymark.formatMarkdown : tidymark.checkMarkdown;
  const pass = timeBoth(mode, movedFile, () => call(moved));
  const boundary = Math.max(0, pass.js - pass.native);
  const share = boundary / (boundary + whole.native);

  console.log(`${name} ${label} (${Buffer.byteLength(text)} bytes): ` +
    `${Math.round(1e9 / whole.js).toLocaleString('en-US')} calls/s, ${(whole.js / 1000).toFixed(1)} us/call`);
  console.log(`  native pipeline ${(whole.native / 1000).toFixed(1)} us/call; whole-call estimate: boundary ${(100 * wholeShare).toFixed(1)}%`);
  console.log(`  boundary alone ${(boundary / 1000).toFixed(1)} us/call (pass-through ${(pass.js / 1000).toFixed(1)} us from JS, ` +
    `${(pass.native / 1000).toFixed(1)} us native): ${(100 * share).toFixed(1)}% of the call`);
  if (label.startsWith('100 KB') && share >= 0.15) failed = true;
}
fs.rmSync(tmp, { recursive: true, force: true });
console.log(failed ? 'bench:api: boundary overhead over 15% on 100 KB' : 'bench:api: boundary overhead under 15% on 100 KB');
process.exit(failed ? 1 : 0);
