#!/usr/bin/env node
'use strict';
// Calls per second through the module, and the share of each call spent
// crossing the JavaScript boundary (reading the argument into UTF-8, making
// the result string) rather than in the native pipeline.
//
// Method: the same document is timed twice, by the same compiled code.
// (1) From JavaScript: formatMarkdown / checkMarkdown in a loop (the whole
// call: argument and option reading, pipeline, result conversion). (2) In
// C++: bench/native/api_bench calls format_markdown / check_markdown on the
// same bytes already in a std::string. The boundary share is
// (JS time - native time) / JS time. The two run in separate processes, one
// after the other and then again, and the medians are compared; on a busy
// machine expect a few percent of noise either way.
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
// markup, lists, a quote, code, and a little non-ASCII text (which makes the
// JavaScript string two-byte, the slower case to convert).
function section(i) {
  return [
    `Section ${i}`,
    '==========',
    '',
    `This paragraph number ${i} has *emphasis*, __strong text__, \`inline code\`,`,
    'a [link](https://example.com/path?q=1 "Title") and an ![image](img.png).',
    'It goes on for a while so that wrapping has something to do — naïve café.',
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

function document(bytes) {
  let text = '';
  for (let i = 1; Buffer.byteLength(text) < bytes; i += 1) text += section(i);
  return text;
}

// Median nanoseconds per call of fn() over `rounds` rounds of >= minMs each.
function timeJs(fn) {
  for (let i = 0; i < 3; i += 1) fn();
  const times = [];
  for (let r = 0; r < rounds; r += 1) {
    let calls = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0n;
    do {
      fn();
      calls += 1;
      elapsed = process.hrtime.bigint() - start;
    } while (elapsed < BigInt(minMs) * 1000000n);
    times.push(Number(elapsed) / calls);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

function timeNative(mode, file) {
  const r = spawnSync(nativeBench, [mode, String(rounds), String(minMs), file], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`api_bench failed: ${r.stderr}`);
  return Number(r.stdout.trim());
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-bench-api-'));
const doc1k = document(1024);
const doc100k = document(100 * 1024);
const formatted100k = tidymark.formatMarkdown(doc100k);
const cases = [
  ['formatMarkdown', '1 KB', 'format', doc1k, () => tidymark.formatMarkdown(doc1k)],
  ['formatMarkdown', '100 KB', 'format', doc100k, () => tidymark.formatMarkdown(doc100k)],
  ['checkMarkdown', '100 KB formatted', 'check', formatted100k, () => tidymark.checkMarkdown(formatted100k)],
];

console.log(`bench:api: ${rounds} rounds of >= ${minMs} ms, medians; addon ${binary}`);
let failed = false;
for (const [name, label, mode, text, fn] of cases) {
  const file = path.join(tmp, `${mode}-${Buffer.byteLength(text)}.md`);
  fs.writeFileSync(file, text);
  const native1 = timeNative(mode, file);
  const js = timeJs(fn);
  const native2 = timeNative(mode, file);
  const native = Math.min(native1, native2);
  const share = Math.max(0, (js - native) / js);
  console.log(`${name} ${label} (${Buffer.byteLength(text)} bytes): ` +
    `${Math.round(1e9 / js).toLocaleString('en-US')} calls/s, ` +
    `${(js / 1000).toFixed(1)} us/call; native pipeline ${(native / 1000).toFixed(1)} us/call; ` +
    `boundary ${(100 * share).toFixed(1)}% of the call`);
  if (label.startsWith('100 KB') && share >= 0.15) failed = true;
}
fs.rmSync(tmp, { recursive: true, force: true });
console.log(failed ? 'bench:api: boundary overhead over 15% on 100 KB' : 'bench:api: boundary overhead under 15% on 100 KB');
process.exit(failed ? 1 : 0);
