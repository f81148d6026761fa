'use strict';
// Replays the cases of test/cases that ask only for the same meaning (the
// regression store: shrunk finds of the random meaning check and of the
// fuzz targets) through the addon and the reference judge, commonmark.js.
// The native suite runs them against the native meaning signature; here
// the judge itself decides, so the two cannot drift apart unnoticed.
const test = require('node:test');
const assert = require('node:assert');
const { formatMarkdown, checkMarkdown } = require('../../lib');
const { sameMeaning } = require('../support/same-meaning');
const { allCases } = require('../support/case_file');

for (const c of allCases().filter((k) => k.sameMeaning)) {
  const input = c.input.toString('utf8');
  // Text that is not UTF-8 cannot reach the judge as it is; the native
  // suite covers it.
  const skip = !Buffer.from(input, 'utf8').equals(c.input) && 'not UTF-8';
  test(`${c.file}:${c.line}: ${c.name}`, { skip }, () => {
    const out = formatMarkdown(input, c.options);
    const meaning = sameMeaning(input, out);
    assert.ok(meaning.same, `formatted to ${JSON.stringify(out)}\n${meaning.diff}`);
    assert.strictEqual(formatMarkdown(out, c.options), out, 'not a fixed point');
    assert.ok(checkMarkdown(out, c.options), 'checkMarkdown(format(x)) is false');
  });
}
