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

// The formatter case files (test/cases) hold the edge cases of the style;
// their inputs must keep their meaning too.
const fs = require('fs');
const path = require('path');

/** Reads the cases of one case file (format described in cases_test.cpp). */
function readCases(file) {
  const decode = (line) => line.replace(/\u2423/g, ' ').replace(/\u2409/g, '\t')
    .replace(/\\u\{([0-9A-Fa-f]+)\}/g, (_, hex) => String.fromCodePoint(parseInt(hex, 16)));
  const cases = [];
  let current = null;
  let section = null;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (line.startsWith('=== ')) {
      current = { name: line.slice(4), options: {}, input: '', noeol: false };
      cases.push(current);
      section = null;
    } else if (!current) {
      continue;
    } else if (section === null && line.startsWith('options:')) {
      for (const word of line.slice(8).trim().split(/\s+/)) {
        const [key, value] = word.split('=');
        if (key === 'wrap') current.options.wrap = value;
        if (key === 'width') current.options.width = Number(value);
        if (key === 'list') current.options.orderedList = value;
      }
    } else if (line === '--- input' || line === '--- input noeol') {
      section = 'input';
      current.noeol = line.endsWith('noeol');
    } else if (line === '--- output') {
      section = 'output';
    } else if (section === 'input') {
      current.input += `${decode(line)}\n`;
    }
  }
  for (const c of cases) if (c.noeol) c.input = c.input.slice(0, -1);
  return cases;
}

const casesDir = path.join(__dirname, '..', 'cases');
for (const name of fs.readdirSync(casesDir).filter((f) => f.endsWith('.txt')).sort()) {
  test(`case file ${name} keeps the meaning of every input`, () => {
    const failures = [];
    for (const c of readCases(path.join(casesDir, name))) {
      const found = problems(c.input, c.options);
      if (found.length > 0) failures.push(`${c.name}:\n  ${found.join('\n  ')}`);
    }
    assert.deepStrictEqual(failures, []);
  });
}
