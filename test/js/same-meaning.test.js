'use strict';
// The same-meaning check is the oracle of the property, corpus and meaning
// tests; these cases pin down what it forgives by design and what it does not.
const test = require('node:test');
const assert = require('node:assert');
const { sameMeaning } = require('../support/same-meaning');

const cases = [
  // [input, output, same?, why]
  ['- a\n\n- b\n', '- a\n- b\n', true, 'loose list written tight'],
  ['3. a\n', '1. a\n', true, 'ordered list renumbered'],
  ['>\n', '', true, 'empty block quote dropped'],
  ['> >\n', '', true, 'nested empty block quotes dropped'],
  ['[a]: /u\n---\n', '---\n', true, 'empty paragraph left by definitions dropped'],
  ['a  b\n', 'a b\n', true, 'spaces between words collapsed'],
  ['*a*', '_a_', true, 'emphasis delimiter changed'],
  ['---\nt: 1\n---\nHi', '---\nt: 1\n---\n\nHi\n', true, 'front matter kept, body reflowed'],
  ['\uFEFF# a', '\uFEFF# a\n', true, 'byte order mark kept'],
  ['`a\nb`\n', '`a b`\n', true, 'a line ending in a code span is a space'],
  ['a\n', 'b\n', false, 'text changed'],
  ['`a  b`\n', '`a b`\n', false, 'spaces inside a code span changed'],
  ['`a\tb`\n', '`a b`\n', false, 'a tab inside a code span changed'],
  ['```\nx  y\n```\n', '```\nx y\n```\n', false, 'white space inside code changed'],
  ['- a\n\n  b\n', '- a\nb\n', false, 'two paragraphs of an item joined into one'],
  ['a\u00a0b', 'a b', false, 'no-break space turned into a space'],
  ['> a\n>\n> b', '> a\n\n> b', false, 'one block quote split in two'],
  ['\uFEFF# a', '# a\n', false, 'byte order mark dropped'],
  ['---\nt: 1\n---\nHi', '---\nt:  1\n---\n\nHi\n', false, 'front matter changed'],
];

test('same-meaning check', () => {
  for (const [input, output, same, why] of cases) {
    assert.strictEqual(sameMeaning(input, output).same, same, why);
  }
});

// The GitHub-flavoured check forgives the same by design, judged by
// cmark-gfm; a "<pre>" or "<p>" written as raw HTML is text, so it does not
// hide the renumbering or tightening of the lists after it.
const { sameMeaningGfm, judgeAvailable } = require('../support/same-meaning-gfm');

const gfmCases = [
  // [input, output, same?, why]
  ['- a\n\n- b\n', '- a\n- b\n', true, 'loose list written tight'],
  ['~a~\n', '~~a~~\n', true, 'one tilde written as two'],
  ['\u00e9<pre>\n\n11. a\n', '\u00e9<pre>\n\n1. a\n', true, 'ordered list renumbered after a raw <pre>'],
  [';<pre>\n+ 9) ```', ';<pre>\n\n-\n  1. ```\n     ```\n', true, 'lists after a raw <pre> renumbered and spaced'],
  ['* [<p>c\n  >(', '- [<p>c\n\n  > (\n', true, 'a tight item holding a raw <p> written loose'],
  ['```\nx  y\n```\n', '```\nx y\n```\n', false, 'white space inside code changed'],
  ['a<pre>\n\n```\nx  y\n```\n', 'a<pre>\n\n```\nx y\n```\n', false, 'white space inside code after a raw <pre> changed'],
  ['- a\n- b\n', '- a\n\n  b\n', false, 'two items made one'],
  ['0)\n   <!--><z\n   a', '1. <!--><z\n\n   a\n', true, 'a tight item written loose after a raw tag left unfinished'],
  // cmark-gfm's --sourcepos (which marks its own tags) moves its columns after
  // a code span over a line ending, and an unmatched footnote reference shows
  // the bytes its columns span: "[^`\n`]" would show "[^]". Without it, as
  // the judge renders, it shows what was written.
  ['[^` `]\n', '[^`\n`]\n', true, 'unmatched footnote reference holding a code span over a line ending'],
  ['<b>x</b> [^` `]\n', '<b>x</b> [^`\n`]\n', true, 'the same beside raw HTML'],
  ['[^` `]\n', '[^` `` `]\n', false, 'unmatched footnote reference changed'],
  ['[^1]\n[^1]:<hp:>', '[^1]\n\n[^1]: [hp:](hp:)\n', true, 'a footnote whose text holds raw "<" in one and none in the other'],
  // A footnote definition between two paragraphs of a tight item: GitHub
  // runs them together (")a"), their loose rendering keeps them apart.
  ['* )\n  [^1]:>\n  a', '- )\n\n  [^1]:\n\n  a\n', true, 'a tight item\'s paragraphs beside a footnote definition written loose'],
  ['>6. e\n>    [^e]:<a f="">\n>    ~', '> 1. e\n>\n>    [^e]: <a f="">\n>\n>    ~\n', true, 'the same in a block quote'],
  ['- )\n  [^1]:>\n  a\n', '- )a\n', false, 'the two paragraphs made one'],
  // The footnote references inside the nested item are no open elements of
  // the renderer's XML: the paragraph after the nested list is not taken
  // for the nested item's second one (the line marking it apart would have
  // made "00 [ ]" a task box).
  ['1) 9) [^1][^1]\n\n   00 [ ] \n[^1]:', '1.\n   1. [^1][^1]\n\n   00 [ ]\n\n[^1]:\n', true, 'a paragraph after a nested list of footnote references'],
];

test('same-meaning check, GitHub flavour', { skip: !judgeAvailable() && 'cmark-gfm is not installed' }, () => {
  for (const [input, output, same, why] of gfmCases) {
    assert.strictEqual(sameMeaningGfm(input, output).same, same, why);
  }
});
