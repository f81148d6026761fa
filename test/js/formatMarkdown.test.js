'use strict';
// formatMarkdown at the module boundary: argument reading, option reading,
// and the string that comes back. Formatting itself is tested elsewhere.
const test = require('node:test');
const assert = require('node:assert');
const { formatMarkdown } = require('../../lib');
const cases = require('./support/cases');

// Front matter passes through untouched and an empty body formats to
// nothing, so this output does not depend on the formatter's style.
const frontMatterWithNul = '---\ntitle: a\0b\n---\n';

test('returns a string', () => {
  assert.strictEqual(typeof formatMarkdown('Hello'), 'string');
  assert.strictEqual(formatMarkdown(''), '');
});

test('formats "Hello" to one line', () => {
  assert.strictEqual(formatMarkdown('Hello'), 'Hello\n');
});

test('no options, undefined, null and extra arguments read alike', () => {
  const plain = formatMarkdown('Hello  *world*\n');
  for (const args of [[undefined], [null], [{}], [{}, 'extra', 42]]) {
    assert.strictEqual(formatMarkdown('Hello  *world*\n', ...args), plain, JSON.stringify(args));
  }
});

test('embedded NUL characters cross the boundary both ways', () => {
  assert.strictEqual(formatMarkdown(frontMatterWithNul), `${frontMatterWithNul}\n`);
  assert.strictEqual(formatMarkdown(`${frontMatterWithNul}\0`).slice(0, frontMatterWithNul.length), frontMatterWithNul);
});

test('non-ASCII text and lone surrogates are read as UTF-8', () => {
  const text = '---\nt: héllo 😀 \u{10FFFF}\n---\n';
  assert.strictEqual(formatMarkdown(text), `${text}\n`);
  // The host turns a lone surrogate into U+FFFD when it writes UTF-8.
  assert.strictEqual(formatMarkdown('---\nt: \uD800\n---\n'), '---\nt: \uFFFD\n---\n\n');
});

test('a first argument that is not a string throws StringExpected', () => {
  for (const [label, value, message] of cases.nonStringArguments) {
    cases.assertCodedError(() => formatMarkdown(value), { code: 'StringExpected', message }, label);
  }
  cases.assertCodedError(() => formatMarkdown(), { code: 'StringExpected', message: 'Expected a string, got Undefined' }, 'no argument');
});

test('a bad first argument is reported before bad options', () => {
  cases.assertCodedError(() => formatMarkdown(42, { width: '80' }),
    { code: 'StringExpected', message: 'Expected a string, got Number 42 ' }, 'both bad');
  let read = false;
  assert.throws(() => formatMarkdown(null, { get width() { read = true; return 1; } }), { code: 'StringExpected' });
  assert.strictEqual(read, false, 'options were read after the first argument failed');
});

test('FormatOptions are read by type only', () => {
  cases.checkOptionCases(cases.optionCases('FormatOptions'), (options) => formatMarkdown('Hello', options));
});

test('exclude and noDefaultExcludes are not read from FormatOptions', () => {
  const { proxy, reads } = cases.recordingProxy({ exclude: 'x', noDefaultExcludes: 1 });
  formatMarkdown('Hello', proxy);
  assert.deepStrictEqual(reads, ['width', 'wrap', 'orderedList']);
});

test('hostile options throw their own exception or are read safely', () => {
  for (const [label, check] of cases.hostileOptionCases('FormatOptions', formatMarkdown)) {
    check((options) => formatMarkdown('Hello', options), label);
  }
});

test('does not depend on how it is called', () => {
  const detached = formatMarkdown;
  const expected = formatMarkdown('Hello');
  assert.strictEqual(detached('Hello'), expected);
  assert.strictEqual(formatMarkdown.call({ width: 'x' }, 'Hello'), expected);
  assert.strictEqual(Reflect.apply(formatMarkdown, null, ['Hello']), expected);
});
