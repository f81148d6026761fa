'use strict';
// formatMarkdown at the module boundary: argument reading, option reading,
// and the string that comes back. Formatting itself is tested elsewhere.
const test = require('node:test');
const assert = require('node:assert');
const os = require('os');
const { constants } = require('buffer');
const { formatMarkdown, formatMarkdownWithResult, checkMarkdown } = require('../../lib');
const cases = require('./support/cases');

// Front matter passes through untouched and an empty body adds nothing,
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
  assert.strictEqual(formatMarkdown(frontMatterWithNul), frontMatterWithNul);
  assert.strictEqual(formatMarkdown(`${frontMatterWithNul}\0`).slice(0, frontMatterWithNul.length), frontMatterWithNul);
});

// What the host's own UTF-8 conversion makes of a string: a lone surrogate
// becomes U+FFFD, everything else survives.
const viaHostUtf8 = (s) => Buffer.from(s, 'utf8').toString('utf8');

// Pieces around the edges of each UTF-8 length and of the surrogate ranges.
const textPieces = [
  '\0', '\x7F', '\x80', 'é', '\xFF', '\u0100', '\u07FF', '\u0800', '—', '\uD7FF', '\uE000',
  '\uFFFD', '\uFFFF', '\u{10000}', '😀', '\u{10FFFF}',
  '\uD800', '\uDBFF', '\uDC00', '\uDFFF', '\uDC00\uD800', '\uD83D\uD83D\uDE00',
];

test('text crosses the boundary as the host would convert it, both ways', () => {
  // Front matter is passed through untouched, so the output shows exactly
  // which bytes were read. Runs of ASCII of every length up to 17 put each
  // piece at every offset within the converters' blocks.
  for (const piece of textPieces) {
    for (let run = 0; run <= 17; run += 1) {
      for (const body of [piece + 'a'.repeat(run), 'a'.repeat(run) + piece, `${piece}${'b'.repeat(run)}${piece}`]) {
        const input = `---\n${body}\n---\n`;
        const expected = `---\n${viaHostUtf8(body)}\n---\n`;
        const label = JSON.stringify(body);
        assert.strictEqual(formatMarkdown(input), expected, label);
        assert.strictEqual(checkMarkdown(expected), true, label);
      }
    }
  }
});

test('large results keep their characters through garbage collection', () => {
  // Results past V8's regular object size are handed over as external
  // strings whose characters stay in the module's buffer until V8 lets go.
  const v8 = require('v8');
  const vm = require('vm');
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  const bodies = [
    'ascii '.repeat(40000),
    'latin-1 é '.repeat(20000),
    'wide — 😀 '.repeat(20000),
    `nul \0 ${'x'.repeat(300000)}`,
  ];
  const results = [];
  for (let round = 0; round < 5; round += 1) {
    for (const body of bodies) results.push([body, formatMarkdown(`---\n${body}\n---\n`)]);
    gc();
  }
  for (const [body, out] of results) {
    assert.ok(out === `---\n${body}\n---\n`, `${body.slice(0, 12)}... came back changed`);
  }
  results.length = 0;
  gc();
  const { content } = formatMarkdownWithResult(`---\n${bodies[2]}\n---\n`);
  gc();
  assert.ok(content.slice(4, -5) === bodies[2]);
});

test('long texts take the same route as the host', () => {
  // Past 64 Mi code units both directions hand the work to the host's own
  // UTF-8 conversion; the result must not change at that point.
  const body = `${'x'.repeat(1 << 26)}é\uD800😀`;
  const input = `---\n${body}\n---\n`;
  const out = formatMarkdown(input);
  assert.strictEqual(out.length, input.length);
  assert.ok(out === `---\n${viaHostUtf8(body)}\n---\n`);
});

const kHugeTestMemory = 6 * 2 ** 30;
test('a result too long for a JavaScript string throws a clear error', {
  skip: os.freemem() < kHugeTestMemory && 'needs about 6 GB of free memory',
}, () => {
  // Front matter and a one-letter body come back with two more line feeds,
  // so the longest string the host allows comes back too long: as ASCII,
  // and with a character past Latin-1 that the length counts as one unit.
  const max = constants.MAX_STRING_LENGTH;
  const tooLong = {
    code: 'GenericFailure',
    message: `The formatted text exceeds the longest string JavaScript can hold (${max} UTF-16 code units)`,
  };
  for (const letter of ['b', '\u2014']) {
    const input = `---\n${'a'.repeat(max - 10)}\n---\n${letter}`;
    assert.strictEqual(input.length, max);
    cases.assertCodedError(() => formatMarkdown(input), tooLong, 'formatMarkdown');
    cases.assertCodedError(() => formatMarkdownWithResult(input), tooLong, 'formatMarkdownWithResult');
  }
  // Without the body the result is as long as the text and comes back.
  const longest = `---\n${'a'.repeat(max - 10)}\n---\n`;
  assert.strictEqual(formatMarkdown(longest).length, longest.length);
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
  assert.deepStrictEqual(reads, ['width', 'wrap', 'orderedList', 'flavor']);
});

test('hostile options throw their own exception or are read safely', async (t) => {
  for (const [label, check] of cases.hostileOptionCases('FormatOptions', formatMarkdown)) {
    await t.test(label, () => check((options) => formatMarkdown('Hello', options)));
  }
});

test('does not depend on how it is called', () => {
  const detached = formatMarkdown;
  const expected = formatMarkdown('Hello');
  assert.strictEqual(detached('Hello'), expected);
  assert.strictEqual(formatMarkdown.call({ width: 'x' }, 'Hello'), expected);
  assert.strictEqual(Reflect.apply(formatMarkdown, null, ['Hello']), expected);
});

test('flavor "gfm" reads tables, in any case; other words mean CommonMark', () => {
  const table = 'a|b\n-|-\n1|2\n';
  const aligned = '| a   | b   |\n| --- | --- |\n| 1   | 2   |\n';
  for (const flavor of ['gfm', 'GFM', 'Gfm']) {
    assert.strictEqual(formatMarkdown(table, { flavor }), aligned, flavor);
  }
  const plain = formatMarkdown(table);
  assert.notStrictEqual(plain, aligned);
  for (const flavor of ['commonmark', 'CommonMark', 'github', '', ' gfm']) {
    assert.strictEqual(formatMarkdown(table, { flavor }), plain, JSON.stringify(flavor));
  }
});
