'use strict';
// Line endings and the byte order mark over every CommonMark example: the
// style writes LF, so an example with CRLF line ends formats to exactly what
// the LF example formats to, and a byte order mark in front comes back in
// front of the formatted example.
const test = require('node:test');
const assert = require('node:assert');
const spec = require('commonmark-spec');
const { formatMarkdown } = require('../../lib');
const { splitDocument, render } = require('../support/same-meaning');

// The package writes tabs in its examples as "→".
const examples = spec.tests.map((t) => ({ ...t, markdown: t.markdown.replace(/→/g, '\t') }));

// Front matter is passed through byte for byte and only opens with "---\n",
// so an example that starts like front matter means something else with
// CRLF: its body is different Markdown, not the same text with other ends.
const startsLikeFrontMatter = (md) => splitDocument(md).frontMatter !== '';

function failures(transform, expected) {
  const failed = [];
  for (const ex of examples) {
    const want = expected(ex);
    if (want === null) continue;
    const got = formatMarkdown(transform(ex.markdown));
    if (got !== want) failed.push(`example ${ex.number} (${ex.section}): ${JSON.stringify(got)} != ${JSON.stringify(want)}`);
  }
  return failed;
}

test('an example with CRLF line ends formats to the formatted LF example', () => {
  const failed = failures(
    (md) => md.replace(/\n/g, '\r\n'),
    (ex) => (startsLikeFrontMatter(ex.markdown) ? null : formatMarkdown(ex.markdown)));
  assert.deepStrictEqual(failed, []);
});

// The reference implementation, which judges meaning, reads a text that
// ends in a lone CR as if one more empty line followed (an unclosed fence
// at the end then holds an empty line); where it renders the CR spelling
// differently from the LF one, the formatter follows the reference.
const crMeansOther = (md) => render(md.replace(/\n/g, '\r')) !== render(md);

test('an example with CR line ends formats to the formatted LF example', () => {
  const failed = failures(
    (md) => md.replace(/\n/g, '\r'),
    (ex) => (startsLikeFrontMatter(ex.markdown) || crMeansOther(ex.markdown) ? null : formatMarkdown(ex.markdown)));
  assert.deepStrictEqual(failed, []);
});

test('a byte order mark in front comes back in front of the formatted example', () => {
  const failed = failures((md) => `\uFEFF${md}`, (ex) => `\uFEFF${formatMarkdown(ex.markdown)}`);
  assert.deepStrictEqual(failed, []);
});

test('a byte order mark and CRLF together', () => {
  const failed = failures(
    (md) => `\uFEFF${md.replace(/\n/g, '\r\n')}`,
    (ex) => (startsLikeFrontMatter(ex.markdown) ? null : `\uFEFF${formatMarkdown(ex.markdown)}`));
  assert.deepStrictEqual(failed, []);
});

test('front matter after a byte order mark is kept; a CRLF opening line opens none', () => {
  assert.strictEqual(formatMarkdown('\uFEFF---\ntitle: x\n---\nHello\n'), '\uFEFF---\ntitle: x\n---\n\nHello\n');
  // "---\r\n" is a thematic break, not an opening line: the text formats
  // like its LF spelling with a blank line in front, which opens none either.
  assert.strictEqual(
    formatMarkdown('---\r\ntitle: x\r\n---\r\nHello\r\n'),
    formatMarkdown('\n---\ntitle: x\n---\nHello\n'));
});
