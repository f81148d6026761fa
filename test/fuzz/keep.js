#!/usr/bin/env node
'use strict';
// Keeps a format_fuzz find in the regression store: appends the input FILE
// (two option bytes, then the document) as a "same meaning" case named
// NAME to test/cases/fuzz_found.txt, which npm test and every fuzz run
// replay.
//
//   node test/fuzz/keep.js FILE NAME
const fs = require('fs');
const path = require('path');
const { sameMeaningCase, casesDir } = require('../support/case_file');
const { optionsFrom } = require('./options');

const [file, ...words] = process.argv.slice(2);
if (!file || !words.length) {
  console.error('usage: node test/fuzz/keep.js FILE NAME');
  process.exit(2);
}
const bytes = fs.readFileSync(file);
if (bytes.length < 2) {
  console.error('keep: a format_fuzz input holds two option bytes first');
  process.exit(2);
}
const store = path.join(casesDir, 'fuzz_found.txt');
fs.appendFileSync(store, `\n${sameMeaningCase({ name: words.join(' '), options: optionsFrom(bytes[0], bytes[1]), input: bytes.subarray(2) }).trimEnd()}\n`);
console.log(`keep: added "${words.join(' ')}" to ${path.relative(process.cwd(), store)}`);
