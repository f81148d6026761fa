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

// Front matter is passed through byte for byte, CRLF line ends included, so
// an example that starts like front matter does not come back as the LF
// example does: its line ends are kept.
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

test('front matter after a byte order mark is kept, and with CRLF line ends it comes back byte for byte', () => {
  assert.strictEqual(formatMarkdown('\uFEFF---\ntitle: x\n---\nHello\n'), '\uFEFF---\ntitle: x\n---\n\nHello\n');
  const cases = [
    // [input, output]
    ['---\r\ntitle: Hello\r\ntags: [a, b]\r\n---\r\n\r\n# Doc\r\n', '---\r\ntitle: Hello\r\ntags: [a, b]\r\n---\r\n\n# Doc\n'],
    ['\uFEFF---\r\na: 1\r\n---\r\nHello\r\n', '\uFEFF---\r\na: 1\r\n---\r\n\nHello\n'],
    ['---\r\na: 1\r\n---\r\n', '---\r\na: 1\r\n---\r\n'],
    ['---\r\na: 1\r\n---', '---\r\na: 1\r\n---\n'],
    ['---\r\na: 1\r\n--- \t\r\n\r\n\r\nHello', '---\r\na: 1\r\n--- \t\r\n\nHello\n'],
  ];
  for (const [input, output] of cases) {
    const label = JSON.stringify(input);
    assert.strictEqual(formatMarkdown(input), output, label);
    assert.strictEqual(formatMarkdown(output), output, `${label} formats to a fixed point`);
  }
});
