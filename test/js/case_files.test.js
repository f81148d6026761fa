'use strict';
// Replays the cases of test/cases that ask only for the same meaning (the
// regression store: shrunk finds of the random meaning check and of the
// fuzz targets) through the addon and the reference judge, commonmark.js
// (cmark-gfm for the cases in the gfm flavour).
// The native suite runs them against the native meaning signature; here
// the judge itself decides, so the two cannot drift apart unnoticed.
const test = require('node:test');
const assert = require('node:assert');
const { formatMarkdown, checkMarkdown } = require('../../lib');
const { sameMeaning } = require('../support/same-meaning');
const { sameMeaningGfm, judgeAvailable } = require('../support/same-meaning-gfm');
const { allCases } = require('../support/case_file');

// A GitHub Flavored Markdown case is judged by GitHub's renderer, cmark-gfm.
const isGfm = (options) => String(options.flavor || '').toLowerCase() === 'gfm';
let gfmJudge = null;

for (const c of allCases().filter((k) => k.sameMeaning)) {
  const input = c.input.toString('utf8');
  // Text that is not UTF-8 cannot reach the judge as it is; the native
  // suite covers it.
  let skip = !Buffer.from(input, 'utf8').equals(c.input) && 'not UTF-8';
  if (!skip && isGfm(c.options)) {
    if (gfmJudge === null) gfmJudge = judgeAvailable();
    if (!gfmJudge) skip = 'cmark-gfm is not installed';
  }
  test(`${c.file}:${c.line}: ${c.name}`, { skip }, () => {
    const out = formatMarkdown(input, c.options);
    const meaning = (isGfm(c.options) ? sameMeaningGfm : sameMeaning)(input, out);
    assert.ok(meaning.same, `formatted to ${JSON.stringify(out)}\n${meaning.diff}`);
    assert.strictEqual(formatMarkdown(out, c.options), out, 'not a fixed point');
    assert.ok(checkMarkdown(out, c.options), 'checkMarkdown(format(x)) is false');
  });
}
