#!/usr/bin/env node
'use strict';
// Counts, over every Markdown file under DIR, how many paragraphs and
// headings the formatter wrote, how many it parsed back (the rest the
// prefilter let through), and how many climbed the fallback ladder. Prints
//
//   ladder (OPTIONS): B blocks, V parsed back, R1 on the first fallback,
//   R2 on the second, U unresolved
//
//   node test/meaning/ladder.js [DIR] [always|never|preserve] [--width N]
const fs = require('fs');
const path = require('path');
const { readArgs } = require('../support/args');
const { ladderCounts } = require('./signature');

const root = path.join(__dirname, '..', '..');
const { value, positional } = readArgs();
const dir = positional.find((p) => !/^(always|never|preserve)$/.test(p)) || path.join(root, '..', 'shared', 'corpus', 'public');
const wrap = positional.find((p) => /^(always|never|preserve)$/.test(p));
const options = {};
if (wrap) options.wrap = wrap;
if (value('--width')) options.width = Number(value('--width'));

function* markdownFiles(d) {
  for (const e of fs.readdirSync(d, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const p = path.join(d, e.name);
    if (e.isDirectory()) yield* markdownFiles(p);
    else if (e.isFile() && /\.md$/i.test(e.name)) yield p;
  }
}

const items = [...markdownFiles(dir)].map((f) => ({ text: fs.readFileSync(f, 'utf8'), options }));
const c = ladderCounts(items);
const share = (n) => `${(100 * n / Math.max(1, c.blocks)).toFixed(3)} %`;
console.log(`ladder (${JSON.stringify(options)}): ${c.blocks} blocks, ${c.verified} parsed back (${share(c.verified)}), ` +
  `${c.rung1} on the first fallback (${share(c.rung1)}), ${c.rung2} on the second (${share(c.rung2)}), ${c.unresolved} unresolved`);
