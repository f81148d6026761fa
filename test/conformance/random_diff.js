#!/usr/bin/env node
'use strict';
// Generates random documents from line pieces that start, continue and end
// blocks (container prefixes, fences, HTML block openers and closers,
// headings, definitions, tabs, all three line endings), renders each with
// tidymark's parser (through the test renderer) and with commonmark.js, and
// reports the documents whose HTML differs after normalisation.
//
//   node test/conformance/random_diff.js [--count N] [--seed S]
//                                        [--dir BUILD_DIR] [--no-build]
//
// Ends with "random_diff: D of N documents differ"; exits non-zero when any
// differ. The same seed gives the same documents.
const { spawnSync } = require('child_process');
const path = require('path');
const commonmark = require('commonmark');
const { normalize } = require('./normalize');

const root = path.join(__dirname, '..', '..');
const { readArgs } = require('../support/args');
const { runBatch } = require('../support/batch');
const { args, value } = readArgs();
const count = Number(value('--count', '20000'));
let seed = Number(value('--seed', '1'));
const buildDir = path.resolve(root, value('--dir', process.env.TIDYMARK_BUILD_DIR || 'build'));
// Documents shown in full when they differ; the rest are only counted.
const kShown = 5;

// A small linear congruential generator, so runs are reproducible.
function random(n) {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed % n;
}
const pick = (list) => list[random(list.length)];

const PREFIXES = ['', '', '', ' ', '  ', '   ', '    ', '\t', ' \t', '> ', '>',
  '>\t', '- ', '-\t', '* ', '+ ', '1. ', '2) ', '10. ', '-    ', '1.  ', '  - ',
  '   > '];
const CONTENTS = ['', '', 'text', 'foo bar', '```', '~~~', '```js', '````',
  '``` x `', '# h', '## h ##', '#', '===', '---', '***', '- - -', '_ _ _',
  '<div>', '</div>', '<!-- c', '-->', '<a href="x">', '<pre>', '</pre>',
  '<?php', '?>', '<![CDATA[', ']]>', '<!X', '[a]: /u', '[a]', '[b]: /v "t"',
  '"t"', 'a  ', 'a\\', '    code', '\tcode', '-', '1.', '>', '<p>', '<del>',
  '&amp;', '*a*', '`c`', '  code', ' \t x', '\t\t```', '```\t', '<a\u00a0b=c>', '<div\f',
  '</a\u3000>',
  // Two-line pieces: the second line gets no container prefix, so these
  // also probe lazy continuation.
  '[a]: /u\n---', '[a]: /u\n===', '[a]: /u\n-', 'a\n---', 'a\n  ===',
  '[a]:\n/u "t"', '```\n```'];
const ENDINGS = ['\n', '\n', '\n', '\r\n', '\r'];
const kMaxLines = 8;
const kMaxPrefixes = 3;

function generate() {
  let text = '';
  const lines = 1 + random(kMaxLines);
  for (let i = 0; i < lines; i++) {
    const prefixes = random(kMaxPrefixes);
    for (let j = 0; j < prefixes; j++) text += pick(PREFIXES);
    text += pick(CONTENTS) + pick(ENDINGS);
  }
  return text;
}

function main() {
  if (!args.includes('--no-build')) {
    const b = spawnSync(process.execPath,
      [path.join(root, 'scripts', 'build.js'), '--tests', '--dir', buildDir],
      { stdio: ['ignore', 'ignore', 'inherit'] });
    if (b.status !== 0) process.exit(2);
  }
  const docs = [];
  while (docs.length < count) {
    const doc = generate();
    // commonmark.js reads a final lone "\r" as one more (blank) line, which
    // cmark and the spec do not; such documents are left out.
    if (!doc.endsWith('\r')) docs.push(doc);
  }
  const binary = path.join(buildDir, 'tidymark_render');
  const r = runBatch(binary, ['--batch'], docs, 1 << 28);
  if (r.answers === undefined) {
    console.error(`random_diff: ${binary} failed (status ${r.status}, signal ${r.signal})`);
    process.exit(2);
  }
  const ours = r.answers;
  const parser = new commonmark.Parser();
  const renderer = new commonmark.HtmlRenderer();
  let differ = 0;
  docs.forEach((doc, i) => {
    // commonmark.js leaves an empty paragraph behind when a "---" under
    // definitions alone becomes a thematic break; tidymark drops it.
    const expected = renderer.render(parser.parse(doc)).replace(/<p><\/p>\n<hr \/>/g, '<hr />');
    if (expected === ours[i] || normalize(expected) === normalize(ours[i])) return;
    if (++differ > kShown) return;
    console.log('DIFF ' + JSON.stringify(doc));
    console.log('  commonmark.js: ' + JSON.stringify(expected));
    console.log('  tidymark:      ' + JSON.stringify(ours[i]));
  });
  console.log(`random_diff: ${differ} of ${docs.length} documents differ`);
  process.exit(differ === 0 ? 0 : 1);
}

main();
