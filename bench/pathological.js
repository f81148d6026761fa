#!/usr/bin/env node
'use strict';
// Pathological inputs, checked for linear time: each case is generated at
// about 1, 2, 4 and 8 MB, then parsed alone and formatted under each wrap
// mode (median of 3 runs, in a native program, bench/native/parse_bench.cpp).
// Prints per case the time ratio of 8 MB to 1 MB, the median over the rounds
// of each round's ratio (linear is 8, quadratic 64; the bar is 12), and
// checks that no output passes the bound of 16 times the input plus 1 MB.
// Exits non-zero when a case misses either.
//
//   node bench/pathological.js [--case SUBSTRING] [--sizes 1,2,4,8]
//                              [--repeat 3] [--build-dir DIR] [--detail]
//
// --detail also prints the time at every size.
//
// The cases follow cmark's test/pathological_tests.py and commonmark.js's
// pathological tests, with more for what a formatter adds: long lines to
// wrap, prefixes repeated on every line, reference links made inline.
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { buildBenchmarks, option } = require('./native-build');

const args = process.argv.slice(2);
const filter = option(args, '--case', '');
const sizesMb = option(args, '--sizes', '1,2,4,8').split(',').map(Number);
const repeat = option(args, '--repeat', '3');
const detail = args.includes('--detail');

const kMegabyte = 1 << 20;
const kRatioBar = 12;
const kOutputGrowthFactor = 16;
const kOutputAllowance = 1 << 20;
// A case that takes longer than this at one size is reported as a timeout
// (a quadratic case at 8 MB would otherwise hold the run up for minutes).
const kTimeoutMs = 120000;
// Sizes for a closer look at a case that timed out.
const kProbeSizes = [64 << 10, 128 << 10];
const MODES = ['parse', 'always', 'never', 'preserve'];

const r = (s, n) => s.repeat(Math.max(0, n));
const range = (n, f) => Array.from({ length: n }, (_, i) => f(i)).join('');

// Each case builds its input from a count n. `grows` says how the size grows
// with n: 'linear', or 'square' for inputs whose size is quadratic in n.
const CASES = [
  // cmark's and commonmark.js's cases.
  { name: 'nested strong emph', gen: (n) => r('*a **a ', n) + 'b' + r(' a** a*', n) },
  { name: 'many emph closers with no openers', gen: (n) => r('a_ ', n) },
  { name: 'many emph openers with no closers', gen: (n) => r('_a ', n) },
  { name: 'many link closers with no openers', gen: (n) => r('a]', n) },
  { name: 'many link openers with no closers', gen: (n) => r('[a', n) },
  { name: 'mismatched openers and closers', gen: (n) => r('*a_ ', n) },
  { name: 'openers and closers multiple of 3', gen: (n) => 'a**b' + r('c* ', n) },
  { name: 'link openers and emph closers', gen: (n) => r('[ a_', n) },
  { name: 'pattern [ (]( repeated', gen: (n) => r('[ (](', n) },
  { name: 'pattern ![[]() repeated', gen: (n) => r('![[]()', n) },
  { name: 'hard link/emph case repeated', gen: (n) => r('**x [a*b**c*](d) ', n) },
  { name: 'nested brackets', gen: (n) => r('[', n) + 'a' + r(']', n) },
  { name: 'nested block quotes', gen: (n) => r('> ', n) + 'a' },
  { name: 'nested block quotes without spaces', gen: (n) => r('>', n) + 'a\n' },
  { name: 'deeply nested lists', grows: 'square', gen: (n) => range(n, (x) => r('  ', x) + '* a\n') },
  { name: 'deep "- " list', gen: (n) => r('- ', n) + 'a\n' },
  { name: 'U+0000 in input', gen: (n) => r('abc\u0000de\u0000', n) },
  { name: 'backticks', grows: 'square', gen: (n) => range(n, (x) => 'e' + r('`', x + 1)) },
  { name: 'unclosed links A', gen: (n) => r('[a](<b', n) },
  { name: 'unclosed links B', gen: (n) => r('[a](b', n) },
  { name: 'unclosed <!--', gen: (n) => '</' + r('<!--', n) },
  { name: 'nested inlines', gen: (n) => r('*', n) + 'a' + r('*', n) },
  { name: 'many references', gen: (n) => range(n, (x) => `[${x + 1}]: u\n`) + r('[0] ', n / 4) },
  { name: 'many emph and strong', gen: (n) => r('a_ ', n) + r('a** ', n) },
  // Raw HTML and declarations that never close.
  { name: 'many processing instruction openers', gen: (n) => r('a <?', n) },
  { name: 'many CDATA openers', gen: (n) => r('a <![CDATA[', n) },
  { name: 'many declaration openers', gen: (n) => r('a <!A', n) },
  { name: 'many comment openers', gen: (n) => r('a <!--', n) },
  { name: 'many unclosed tags', gen: (n) => r('<a href="', n) },
  { name: 'many autolink openers', gen: (n) => r('<http://a ', n) },
  // Links, labels and destinations.
  { name: 'long link label', gen: (n) => '[' + r('a', n) + ']\n\n[' + r('a', n) + ']: /u\n' },
  { name: 'many open parens in destination', gen: (n) => '[a](' + r('(', n) + ')' },
  { name: 'nested images', gen: (n) => r('![', n) + 'a' + r('](b)', n) },
  { name: 'many link openers then a closer', gen: (n) => r('[a ', n) + '](b)' },
  { name: 'many backslashes', gen: (n) => r('\\', n) + 'a' },
  { name: 'many entities', gen: (n) => r('&amp;&#35;&', n) },
  { name: 'code span openers with no closers', gen: (n) => range(n, (x) => r('`', (x % 50) + 1) + 'a ') },
  // What a formatter adds: layout and prefixes.
  { name: 'one long paragraph line', gen: (n) => r('word ', n) + '\n' },
  { name: 'one long word', gen: (n) => r('a', n) + '\n' },
  { name: 'many short lines in a paragraph', gen: (n) => r('a b\n', n) },
  { name: 'many hard breaks', gen: (n) => r('a  \nb\\\n', n) },
  { name: 'block quote with many lines', gen: (n) => r('> a b c\n', n) },
  { name: 'lazy lines in a block quote', gen: (n) => '> a\n' + r('b\n', n) },
  { name: 'deep list with many lines', gen: (n) => r('- ', 100) + 'a\n' + r('b\n', n) },
  { name: 'deep quote with many lines', gen: (n) => r('> ', 100) + 'a\n' + r('b\n', n) },
  { name: 'many list items', gen: (n) => r('- a\n', n) },
  { name: 'many ordered items', gen: (n) => r('1. a\n', n) },
  { name: 'many loose items', gen: (n) => r('* a\n\n', n) },
  { name: 'long reference destination used often', gen: (n) => '[a]: /' + r('x', 1000) + '\n\n' + r('[a] ', n) },
  { name: 'many indented code lines', gen: (n) => r('    code\n', n) },
  { name: 'many fences', gen: (n) => r('```\na\n```\n', n) },
  { name: 'unclosed fence', gen: (n) => '```\n' + r('a\n', n) },
  { name: 'many HTML block lines', gen: (n) => '<div>\n' + r('a *b*\n', n) },
  { name: 'many setext headings', gen: (n) => r('a\n=\n', n) },
  { name: 'heading with many closing marks', gen: (n) => '# a' + r(' #', n) + '\n' },
  { name: 'many tabs', gen: (n) => r('\t', n) + 'a\n' },
  { name: 'emphasis of both kinds nested', gen: (n) => r('*_', n) + 'a' + r('_*', n) },
];

/** Returns the median of the numbers. */
function median(values) {
  const v = [...values].sort((a, b) => a - b);
  const mid = v.length >> 1;
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

/** Returns the case's input at about `bytes` bytes. */
function inputOfSize(c, bytes) {
  const n0 = 1000;
  const s0 = Buffer.byteLength(c.gen(n0));
  const scale = bytes / s0;
  const n = Math.max(1, Math.round(c.grows === 'square' ? n0 * Math.sqrt(scale) : n0 * scale));
  return c.gen(n);
}

/** Times `mode` on the files, all in one process; returns one result a file. */
function timeAll(bin, mode, files) {
  const res = spawnSync(bin, [mode, repeat, ...files], { encoding: 'utf8', timeout: kTimeoutMs });
  if (res.error && res.error.code === 'ETIMEDOUT') return { broken: 'timeout' };
  if (res.status !== 0) return { broken: 'crash', detail: (res.stderr || '').slice(0, 400) || `signal ${res.signal}` };
  return { results: res.stdout.trim().split('\n').map((l) => l.split(' ').map(Number)) };
}

/** Times a case that timed out at small sizes, to show how it grows. */
function probe(bin, c, mode, work) {
  const files = kProbeSizes.map((bytes, i) => {
    const file = path.join(work, `probe-${i}.md`);
    fs.writeFileSync(file, inputOfSize(c, bytes));
    return file;
  });
  const t = timeAll(bin, mode, files);
  for (const file of files) fs.rmSync(file, { force: true });
  if (t.broken) return `${t.broken} even at ${kProbeSizes[0] >> 10} KB`;
  const [a, b] = t.results.map(([seconds]) => seconds);
  return `over ${kTimeoutMs / 1000} s; ${kProbeSizes[0] >> 10} KB takes ${a.toFixed(3)} s, ` +
    `${kProbeSizes[1] >> 10} KB ${b.toFixed(3)} s (ratio ${(b / a).toFixed(1)}; linear is 2)`;
}

function main() {
  const dir = buildBenchmarks(args);
  const bin = path.join(dir, 'parse_bench');
  const work = path.join(dir, `pathological-inputs-${process.pid}`);
  fs.mkdirSync(work, { recursive: true });
  const cases = CASES.filter((c) => c.name.includes(filter));
  let failures = 0;
  let worst = { ratio: 0, name: '' };
  const first = sizesMb[0];
  const last = sizesMb[sizesMb.length - 1];
  console.log(`bench:pathological: ${last} MB / ${first} MB time ratio (bar ${kRatioBar}), median of ${repeat} rounds`);
  console.log(`${'case'.padEnd(42)} ${MODES.map((m) => m.padStart(9)).join('')}  out/in`);
  for (const c of cases) {
    const files = sizesMb.map((mb, i) => {
      const file = path.join(work, `input-${i}.md`);
      fs.writeFileSync(file, inputOfSize(c, mb * kMegabyte));
      return file;
    });
    const cells = [];
    let growth = 0;
    const notes = [];
    for (const mode of MODES) {
      // Formatting parses too: when parsing alone is too slow, so is it.
      if (cells[0] && cells[0].trim() === 'timeout') {
        cells.push('-'.padStart(9));
        continue;
      }
      const t = timeAll(bin, mode, files);
      if (t.broken) {
        cells.push(t.broken.padStart(9));
        if (t.detail) notes.push(`${mode}: ${t.detail.trim()}`);
        if (t.broken === 'timeout') notes.push(`${mode}: ${probe(bin, c, mode, work)}`);
        failures++;
        continue;
      }
      const times = t.results.map(([seconds]) => seconds);
      const rounds = t.results.map((fields) => fields.slice(3));
      if (mode !== 'parse') {
        t.results.forEach(([, outBytes], i) => {
          const inBytes = fs.statSync(files[i]).size;
          growth = Math.max(growth, outBytes / inBytes);
          if (outBytes > inBytes * kOutputGrowthFactor + kOutputAllowance) {
            notes.push(`${mode}: output ${outBytes} bytes for ${inBytes} past the bound`);
            failures++;
          }
        });
      }
      // The ratio of each round's samples, which were taken one right after
      // the other, then their median: a machine that runs faster or slower
      // for a while (other work on it) shifts both sizes of a round alike.
      const smallest = rounds[0];
      const largest = rounds[rounds.length - 1];
      const ratio = median(largest.map((x, i) => x / Math.max(smallest[i], 1e-6)));
      if (detail) notes.push(`${mode}: ${times.map((x, i) => `${sizesMb[i]} MB ${(x * 1000).toFixed(1)} ms`).join(', ')}`);
      if (ratio > kRatioBar) failures++;
      if (ratio > worst.ratio) worst = { ratio, name: `${c.name} (${mode})` };
      cells.push((ratio.toFixed(1) + (ratio > kRatioBar ? '!' : ' ')).padStart(9));
    }
    console.log(`${c.name.padEnd(42)} ${cells.join('')}  ${growth.toFixed(2)}`);
    for (const note of notes) console.log(`  ${note}`);
    for (const file of files) fs.rmSync(file, { force: true });
  }
  fs.rmSync(work, { recursive: true, force: true });
  console.log(`bench:pathological: ${cases.length} cases, worst ratio ${worst.ratio.toFixed(1)} ` +
    `(${worst.name}), ${failures} failures`);
  process.exit(failures ? 1 : 0);
}

main();
