'use strict';
// Ignore directives spliced into real Markdown: every CommonMark example
// with a directive before each of its lines in turn (at the top level and
// under the line's own container prefix), under two option sets. Whatever
// the directive keeps or gives up on, the output means what the input
// means and is a fixed point. The single cases are in test/cases/ignore.txt.
const test = require('node:test');
const assert = require('node:assert');
const specTests = require('commonmark-spec');
const { formatMarkdown } = require('../../lib');
const { sameMeaning } = require('../support/same-meaning');

const DIRECTIVES = [
  '<!-- tidymark-ignore -->',
  '<!-- tidymark-ignore-start -->',
  '<!-- prettier-ignore-end -->',
];
const OPTIONS = [{}, { wrap: 'always', width: 10, orderedList: 'one' }];
// Enough failures to see a pattern without flooding the report.
const SHOWN_FAILURES = 5;

/** Returns the line's block quote markers and indentation, as written. */
function containerPrefix(line) {
  return /^(?:[ ]{0,3}>[ ]?|[ ]+)*/.exec(line)[0];
}

/** Yields each example with one directive put before one of its lines. */
function* splices() {
  let n = 0;
  for (const example of specTests.tests) {
    const lines = example.markdown.split('\n');
    for (let at = 0; at < lines.length; at++) {
      const directive = DIRECTIVES[n++ % DIRECTIVES.length];
      for (const prefix of new Set(['', containerPrefix(lines[at])])) {
        const spliced = [...lines.slice(0, at), prefix + directive, ...lines.slice(at)];
        yield { number: example.number, markdown: spliced.join('\n') };
      }
    }
  }
}

for (const options of OPTIONS) {
  test(`directives keep the meaning and a fixed point: ${JSON.stringify(options)}`, () => {
    const failures = [];
    let kept = 0;
    for (const { number, markdown } of splices()) {
      const out = formatMarkdown(markdown, options);
      if (out.includes('-->\n') && !out.includes('-->\n\n')) kept++;
      const again = formatMarkdown(out, options);
      const meaning = sameMeaning(markdown, out);
      if (again !== out || !meaning.same) {
        failures.push(`example ${number} ${JSON.stringify(markdown)}:\n  ` +
          (again !== out ? `not a fixed point: ${JSON.stringify(out)} then ${JSON.stringify(again)}` : meaning.diff));
      }
    }
    assert.deepStrictEqual(failures.slice(0, SHOWN_FAILURES), [], `${failures.length} spliced examples fail`);
    // The directives must have kept text in most of them, or this tests little.
    assert.ok(kept > 1000, `only ${kept} outputs kept text after a directive`);
  });
}
