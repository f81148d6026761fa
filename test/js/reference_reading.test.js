'use strict';
// Where commonmark.js, the reference by which meaning is judged, reads a
// construct differently from a literal reading of the CommonMark text, the
// parser follows commonmark.js: otherwise a formatted document would mean
// something else to it. Each input must format to the same meaning, as a
// fixed point.
const test = require('node:test');
const assert = require('node:assert');
const { formatMarkdown } = require('../../lib');
const { sameMeaning } = require('../support/same-meaning');

const cases = [
  // Only spaces and one line ending separate the parts of links and
  // definitions: a tab ends them.
  ['tab after a definition colon', '[b]:\t/u\n\n[b]'],
  ['tab before a definition title', '[b]: /u\t"t"\n\n[b]'],
  ['tab after a definition title', '[b]: /u "t"\t\n\n[b]'],
  ['tab inside an inline link', '[a](\t/u)'],
  ['tab before an inline link title', '[a](/u\t"t")'],
  ['title on the next line', '[a]\n\n[a]:  /u\n\t"t"'],
  // A final lone carriage return is followed by one more empty line.
  ['open fence ending in CR', '```\r'],
  ['open tilde fence with content ending in CR', '~~~\rx\r'],
  ['HTML block ending in CR', '<style\r'],
  // Looking for a backtick in a fence's info string stops at U+2028 and
  // U+2029, which JavaScript's `.` does not match.
  ['backtick after a line separator in an info string', '```\u2028`\nx\n```'],
  ['backtick after a paragraph separator in an info string', 'a\n```\u2029`'],
  ['backtick before a line separator in an info string', '```` `\u2028'],
];

test('constructs read as commonmark.js reads them', () => {
  for (const [name, input] of cases) {
    const once = formatMarkdown(input);
    const r = sameMeaning(input, once);
    assert.ok(r.same, `${name}: ${JSON.stringify(input)} -> ${JSON.stringify(once)}\n${r.diff}`);
    assert.strictEqual(formatMarkdown(once), once, `${name}: not a fixed point`);
  }
});
