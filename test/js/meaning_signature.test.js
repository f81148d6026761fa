'use strict';
// The native meaning signature agrees with the tests' judge: for every text
// both give the same normalised HTML, so equal signatures and "same
// meaning" are one relation. Small inputs here (the CommonMark examples,
// random documents, and what tidymark makes of both); the corpus and long
// random runs are checked by test/meaning/signature_check.js.
const test = require('node:test');
const assert = require('node:assert');
const spec = require('commonmark-spec');
const { formatMarkdown } = require('../../lib');
const { generateDocument, generateOptions, documentSeed } = require('../meaning/generator');
const { disagreements, firstDifference } = require('../meaning/signature');

const kRandomDocuments = 400;
const kSeed = 20261221;

function check(texts) {
  const found = disagreements(texts);
  const shown = found.slice(0, 3).map((d) => `${JSON.stringify(texts[d.index].slice(0, 200))}\n${firstDifference(d.native, d.judge)}`);
  assert.strictEqual(found.length, 0, `${found.length} texts disagree, the first:\n${shown.join('\n')}`);
}

test('the CommonMark examples and their formatted forms', () => {
  const texts = spec.tests.map((t) => t.markdown);
  check(texts.concat(texts.map((t) => formatMarkdown(t))));
});

test('random documents and their formatted forms', () => {
  const texts = [];
  for (let i = 0; i < kRandomDocuments; i++) {
    const s = documentSeed(kSeed, i);
    const doc = generateDocument(s);
    texts.push(doc, formatMarkdown(doc, generateOptions(s)));
  }
  check(texts);
});

test('what the judge normalises away, and what it keeps', () => {
  check([
    '> \n\n>\n> > \n\np',            // empty block quotes vanish
    '- a\n- b\n\n1. x\n\n   y\n',     // loose and tight lists
    '7. a\n8. b\n',                   // numbering
    'a  b\tc\n\n# T #\n\nT\n===\n',   // white space, heading forms
    '    code\n\n```js  x\n a\n```\n', // code blocks, the first space
    'x\u00a0\n\n\u3000y\n- \u00a0z\u00a0\n', // what JavaScript trims
    '\u00a0\n\u000b!\n-\n\n> \u00a0\n> \u000bb\n\na\n\u00a0\n\u00a0\n', // ... over lines
    '<div>\n  <p\n  align="c"\n  >\n  x\n</div>\n', // block tags in raw HTML
    '<pre><code>\n  a   b\n</code></pre>\n',       // raw pre keeps space
    '<pre><code>c ', '<pre><code>\t',              // ... only if closed later
    '><pre><code>\n\u0000  w', '<pre><code> c  d</code>  e\n',
    '[a]: /u "t"\n\n[a] [b](/v \'w\') <http://x> <m@x.y> ![i *j*](/k "l")\n',
    '&amp; &copy; &#35; \\* \\\\ &nosuch;\n',
    'a  \nb\\\nc \\\nd\n',
    '`a  b` `` ` `` ![`c  d`](e)\n',
  ]);
});
