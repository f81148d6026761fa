'use strict';
// The string functions reuse per-thread buffers between calls and hand an
// unchanged text back as the argument itself. Neither may ever show: a call
// made from inside another (an option getter) gets its own buffer, a buffer
// given back or regrown between calls of very different sizes holds nothing
// of the last call, and an argument that reading had to repair (a lone
// surrogate) is not handed back as it came.
const test = require('node:test');
const assert = require('node:assert');
const { checkMarkdown, formatMarkdown, formatMarkdownWithResult } = require('../../lib');

const outer = `# Outer   heading\n\n${'Some *outer* text — é 😀.\n'.repeat(2000)}`;
const inner = 'inner  *text*';
const expectedOuter = formatMarkdown(outer);
const expectedInner = formatMarkdown(inner);

const stringCalls = [
  ['formatMarkdown', (text, options) => formatMarkdown(text, options), expectedOuter],
  ['formatMarkdownWithResult', (text, options) => formatMarkdownWithResult(text, options).content, expectedOuter],
  ['checkMarkdown', (text, options) => checkMarkdown(text, options), false],
];

test('a call made from an option getter does not share the outer call\'s text', () => {
  for (const [name, call, expected] of stringCalls) {
    for (const [label, nested] of [['small inside large', inner], ['large inside large', outer.replace(/outer/g, 'other')]]) {
      let seen;
      const options = { get width() { seen = formatMarkdown(nested); return undefined; } };
      assert.deepStrictEqual(call(outer, options), expected, `${name}, ${label}`);
      assert.strictEqual(seen, formatMarkdown(nested), `${name}, ${label}: nested result`);
    }
    let seen;
    const options = { get wrap() { seen = formatMarkdown(outer); return undefined; } };
    assert.deepStrictEqual(call(inner, options), name === 'checkMarkdown' ? false : expectedInner, `${name}, large inside small`);
    assert.strictEqual(seen, expectedOuter, `${name}, large inside small: nested result`);
  }
});

test('calls of very different sizes in turn each see only their own text', () => {
  // Past a few million units the reused buffers are given back or regrown;
  // the non-ASCII tail makes the conversion take its slower path at the end.
  const huge = `${'word '.repeat(1_200_000)}\n\ntail é — 😀\n`;
  const hugeFormatted = formatMarkdown(huge);
  assert.ok(hugeFormatted.endsWith('tail é — 😀\n'));
  const sizes = [huge, inner, huge, 'x', outer, huge, ''];
  for (const text of sizes) {
    const want = text === huge ? hugeFormatted : text === inner ? expectedInner : text === outer ? expectedOuter : formatMarkdown(text);
    const got = formatMarkdown(text);
    assert.ok(got === want, `${text.length} units: result differs`);
    assert.strictEqual(checkMarkdown(want), true, `${text.length} units: check of the result`);
  }
});

test('a text the formatter leaves comes back as the host would convert it', () => {
  const cases = [
    ['formatted ASCII', 'Hello\n', 'Hello\n'],
    ['formatted Latin-1', 'Café\n', 'Café\n'],
    ['formatted beyond Latin-1', 'Hi — 😀\n', 'Hi — 😀\n'],
    ['lone high surrogate', 'a\uD800\n', 'a\uFFFD\n'],
    ['lone low surrogate', '\uDC00b\n', '\uFFFDb\n'],
    ['replacement character already there', 'a\uFFFD\n', 'a\uFFFD\n'],
  ];
  for (const [label, input, want] of cases) {
    assert.strictEqual(formatMarkdown(input), want, label);
    const result = formatMarkdownWithResult(input);
    // A lone surrogate read as U+FFFD is a change all the same.
    assert.deepStrictEqual({ ...result }, { content: want, changed: input !== want }, label);
  }
});
