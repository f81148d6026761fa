#!/usr/bin/env node
'use strict';
// Checks that the native meaning signature agrees with the tests' judge on
// every Markdown file under DIR (and on its formatted form), and on N random
// documents (and theirs). Prints
//
//   signature: T texts, D disagree
//
// and the first disagreements; exits non-zero when any disagree.
//
//   node test/meaning/signature_check.js [DIR] [--random N] [--seed S]
//                                        [--dir BUILD_DIR]
const fs = require('fs');
const path = require('path');
const { readArgs } = require('../support/args');
const { generateDocument, generateOptions, documentSeed } = require('./generator');
const { disagreements, firstDifference } = require('./signature');

const root = path.join(__dirname, '..', '..');
const { value, positional } = readArgs();
const dir = positional[0] || path.join(root, '..', 'shared', 'corpus', 'public');
const randomCount = Number(value('--random', 2000));
const seed = Number(value('--seed', 1)) >>> 0;
const buildDir = value('--dir', undefined);
const tidymark = require(path.join(root, 'lib'));

// Texts go to the native side in batches of about this many bytes.
const kBatchBytes = 8 << 20;

function* markdownFiles(d) {
  for (const e of fs.readdirSync(d, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const p = path.join(d, e.name);
    if (e.isDirectory()) yield* markdownFiles(p);
    else if (e.isFile() && /\.md$/i.test(e.name)) yield p;
  }
}

function* texts() {
  if (fs.existsSync(dir)) {
    for (const file of markdownFiles(dir)) {
      const text = fs.readFileSync(file, 'utf8');
      yield { name: file, text };
      yield { name: `${file} (formatted)`, text: tidymark.formatMarkdown(text) };
    }
  }
  for (let i = 0; i < randomCount; i++) {
    const s = documentSeed(seed, i);
    const doc = generateDocument(s);
    yield { name: `random ${i} (seed ${seed})`, text: doc };
    yield { name: `random ${i} (seed ${seed}, formatted)`, text: tidymark.formatMarkdown(doc, generateOptions(s)) };
  }
}

let total = 0;
const failed = [];
let batch = [];
let bytes = 0;
const flush = () => {
  for (const d of disagreements(batch.map((b) => b.text), buildDir)) {
    failed.push({ name: batch[d.index].name, diff: firstDifference(d.native, d.judge) });
  }
  total += batch.length;
  batch = [];
  bytes = 0;
};
for (const t of texts()) {
  batch.push(t);
  bytes += t.text.length;
  if (bytes > kBatchBytes) flush();
}
flush();
for (const f of failed.slice(0, 10)) console.log(`${f.name}\n${f.diff}`);
console.log(`signature: ${total} texts, ${failed.length} disagree`);
process.exit(failed.length ? 1 : 0);
