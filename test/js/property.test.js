'use strict';
// The formatter's property over every CommonMark example: under every wrap
// mode, width and list numbering, the output is a fixed point, is reported
// as formatted by checkMarkdown, and renders to the same HTML as the input
// (with the by-design differences normalised by sameMeaning).
const test = require('node:test');
const assert = require('node:assert');
const specTests = require('commonmark-spec');
const { formatMarkdown, checkMarkdown } = require('../../lib');
const { sameMeaning } = require('../support/same-meaning');

const WRAPS = ['always', 'never', 'preserve'];
const WIDTHS = [0, 20, 80];
const LISTS = ['ascending', 'one'];
// Enough failures to see a pattern without flooding the report.
const SHOWN_FAILURES = 5;

/** Returns the problems of one example under one option set, or []. */
function problems(markdown, options) {
  const out = formatMarkdown(markdown, options);
  const found = [];
  const again = formatMarkdown(out, options);
  if (again !== out) {
    found.push(`not a fixed point\n  once:  ${JSON.stringify(out)}\n  twice: ${JSON.stringify(again)}`);
  }
  if (!checkMarkdown(out, options)) found.push('checkMarkdown(output) is false');
  const meaning = sameMeaning(markdown, out);
  if (!meaning.same) found.push(`meaning changed: ${JSON.stringify(out)}\n${meaning.diff}`);
  return found;
}

for (const wrap of WRAPS) {
  for (const width of WIDTHS) {
    for (const orderedList of LISTS) {
      const options = { wrap, width, orderedList };
      test(`CommonMark examples keep their meaning: ${JSON.stringify(options)}`, () => {
        const failures = [];
        for (const example of specTests.tests) {
          const found = problems(example.markdown, options);
          if (found.length > 0) {
            failures.push(`example ${example.number} ${JSON.stringify(example.markdown)}:\n  ${found.join('\n  ')}`);
          }
        }
        assert.deepStrictEqual(failures.slice(0, SHOWN_FAILURES), [],
          `${failures.length} examples fail`);
      });
    }
  }
}
