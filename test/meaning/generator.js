'use strict';
// A generator of random Markdown documents for the meaning check. It aims at
// what a formatter gets wrong: containers nested in every order with every
// marker, lazy lines, code with backticks and fences inside, HTML of every
// block start condition, emphasis with both delimiters and odd flanking,
// links and images of every kind with odd destinations and titles, escapes,
// entity references, hard breaks of both kinds, words that start a block when
// a line is wrapped in front of them, non-ASCII spaces, tabs, CRLF, a byte
// order mark and front matter. Every string is a valid document, so the
// generator needs no care to be "correct": it only needs to be varied.

/** Returns a seeded PRNG (mulberry32) with a few helpers. */
function makeRng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const rng = {
    next,
    int: (n) => Math.floor(next() * n),
    range: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)),
    chance: (p) => next() < p,
    pick: (arr) => arr[Math.floor(next() * arr.length)],
  };
  return rng;
}

/** Mixes a run seed and a document index into the seed of one document. */
function documentSeed(runSeed, index) {
  let h = (runSeed ^ Math.imul(index + 1, 0x9e3779b1)) >>> 0;
  h = Math.imul(h ^ (h >>> 16), 0x85ebca6b) >>> 0;
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35) >>> 0;
  return (h ^ (h >>> 16)) >>> 0;
}

const PLAIN_WORDS = [
  'foo', 'bar', 'baz', 'a', 'b', 'hello', 'world', 'x', 'lorem', 'ipsum', 'dolor', 'sit',
  'amet', 'the', 'quick', 'brown', 'fox', 'snake_case_word', 'a*b', 'foo-bar', 'end.',
  'café', 'naïve', '日本語', 'Ω', 'ß', '😀', 'https://example.com', 'www.example.com',
  'a@b.c', 'don\'t', '"quoted"', '(paren)', 'semi;', 'x:y', '100%', '$5', '2+2',
];
// Words that begin a block when a line starts with them: the formatter must
// not wrap or join a line in front of them without escaping.
const BLOCK_START_WORDS = [
  '#', '##', '######', '#######', '-', '+', '*', '1.', '2)', '10.', '0.', '123456789.',
  '1234567890.', '>', '=', '==', '===', '---', '***', '___', '- - -', '```', '~~~', '````',
  '<div>', '</div>', '<!--', '<pre>', '<script>', '<?php', '<!DOCTYPE', '<![CDATA[', '<custom>',
  '|', '-a', '+1', '*emph', '1.5', '#hashtag', '\\#', '\\-',
];
const SPACES = [' ', ' ', ' ', ' ', '  ', '\t', '\u00a0', '\u3000', '\u2003', '\u202f', '\u2028', '\u200b'];
const PUNCT = '!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~';
const ENTITIES = [
  '&amp;', '&lt;', '&gt;', '&quot;', '&copy;', '&nbsp;', '&#35;', '&#x22;', '&#42;', '&#0;',
  '&#X1F600;', '&ThisIsNot;', '&amp', '&#;', '&#x;', '&ouml;', '&MadeUpEntity;', '&#9999999;',
];
const DESTINATIONS = [
  '', '<>', 'http://example.com', '/url', '#frag', 'a(b)c', 'a\\)b', '(a)', 'a%20b',
  'http://x.y/z?q=1&r=2', '<a b>', '<a\\>b>', '<http://a>', 'ä', '&amp;', 'foo\\*bar',
  'mailto:a@b.c', '/url\\', '<url(>', '<a)b>', '\\(', 'a)', '<<a>>', '*a*', '`x`', '_a_',
];
const TITLES = [
  '"title"', '\'title\'', '(title)', '"a \\"q\\" b"', '\'it\\\'s\'', '(a \\) b)', '"&amp;"',
  '"two\nlines"', '""', '"a (b) \'c\'"', '(with "quotes")', '"*not em*"',
];
const AUTOLINKS = [
  '<http://foo.bar/baz>', '<https://a.b/c?d=e&f=g>', '<MAILTO:a@b.c>', '<a+b@c.d>',
  '<irc://x>', '<made-up-scheme:x>', '<http://a b>', '<a@b>', '<http://*x*>', '<http://a_b_>',
  '<localhost:5001/foo>', '<http://x/\\*>',
];
const INLINE_HTML = [
  '<span>', '</span>', '<a href="x">', '</a>', '<!-- c -->', '<!---->', '<?pi x ?>',
  '<!DECL a>', '<![CDATA[ x ]]>', '<br/>', '<x y=\'z\'>', '<b\nclass="c">', '<img src="a" />',
  '</div>', '<span a=b>', '<a  \nhref="y">',
];
const HTML_BLOCKS = [
  ['<pre>', 'text *not em*', '', 'still pre', '</pre>'],
  ['<script>', 'var x = "`*`";', '</script>'],
  ['<style>', 'p { color: red; }', '</style>'],
  ['<textarea>', '', '*x*', '</textarea>'],
  ['<!-- comment', '', '- not a list', '-->'],
  ['<?php', 'echo 1;', '?>'],
  ['<!DOCTYPE html>'],
  ['<![CDATA[', 'x < y', ']]>'],
  ['<div>', '*not* markdown', '</div>'],
  ['<div class="a">'],
  ['<table><tr><td>', 'cell', '</td></tr></table>'],
  ['</div>'],
  ['<custom-element a="1">'],
  ['<span>', 'inline-ish'],
  ['<details>', '<summary>s</summary>'],
  ['<DIV>', 'upper'],
  ['  <div>', '    indented inside html'],
];
const FENCE_INFOS = ['', 'js', 'python', ' js ', 'a b c', 'x{.y}', '\\`', '&amp;', 'c++', '`tick'];
const THEMATIC = ['***', '---', '___', ' * * *', '- - -', '_____', '***   ', '   ---', '*\t*\t*'];
const LABELS = ['foo', 'Foo', 'bar baz', 'x*y*', '1', 'ΑΓΩ', 'a\\]b', 'ẞ', ' spaced '];
const UNDEFINED_LABELS = ['nope', 'missing label'];

// GitHub Flavored Markdown pieces, drawn only when a document is generated
// for the gfm flavour (a CommonMark document draws the same numbers as
// before).
let gfm = false;
const GFM_INLINE = [
  '~a~', '~~b c~~', '~~~d~~~', '~x~~', 'www.example.com', 'www.ex_am.ple.com', '(www.a.org/b)',
  'https://example.org/x_(y)', 'http://a.b/c.', 'a.b@example.com', 'mailto:m@x.org', 'x@y',
  '[^1]', '[^note]', '[^nope]', '![^1]', '[^]', '|', '\\|', 'a|b',
];
const CELLS = ['a', 'b c', '`x|y`', '`a\\|b`', 'a \\| b', '*em*', '[l](/u)', '~~s~~', '', '表', 'e\u0301',
  'www.x.org', '[^1]', '<b>', '\\', 'x\\'];

function tableRow(rng, cells) {
  const parts = [];
  for (let i = 0; i < cells; i++) parts.push(rng.pick(CELLS));
  const lead = rng.chance(0.7) ? '| ' : '';
  const trail = rng.chance(0.7) ? ' |' : '';
  return lead + parts.join(rng.pick([' | ', '|', '  |  '])) + trail;
}

function table(rng) {
  const columns = rng.range(1, 4);
  const align = () => rng.pick(['---', ':--', ':-:', '--:', '-', ':-', '-:']);
  const delimiter = Array.from({ length: columns }, align).join(' | ');
  const out = [tableRow(rng, columns), rng.chance(0.6) ? `| ${delimiter} |` : delimiter];
  const rows = rng.range(0, 3);
  for (let i = 0; i < rows; i++) out.push(tableRow(rng, Math.max(1, columns + rng.pick([0, 0, 0, -1, 1]))));
  // A line after the table that would be a row, or a paragraph's text.
  if (rng.chance(0.2)) out.push(rng.pick(['lazy text', '|', '> q', '- item']));
  return out;
}

function footnoteDefinition(rng, depth) {
  const label = rng.pick(['1', 'note', 'x']);
  const inner = inlineLines(rng, depth, 2);
  const out = [`[^${label}]:${rng.pick([' ', '  ', '	', ''])}${inner[0]}`];
  for (const l of inner.slice(1)) out.push(rng.pick(['    ', '', '  ']) + l);
  if (rng.chance(0.3)) out.push('', `    ${rng.pick(PLAIN_WORDS)} more`);
  return out;
}

/** Generates random inline content: a list of source lines. */
function inlineLines(rng, depth, maxLines = 3) {
  const lines = [];
  const count = rng.range(1, maxLines);
  for (let i = 0; i < count; i++) {
    let line = inlineRun(rng, depth, rng.range(1, 8));
    if (line.trim() === '') line = rng.pick(PLAIN_WORDS);
    if (i > 0 && rng.chance(0.1)) line = rng.pick(['  ', ' ', '\t']) + line;
    if (i + 1 < count && rng.chance(0.15)) line += rng.pick(['  ', '   ', '\\']);
    else if (rng.chance(0.05)) line += rng.pick([' ', '\t', '  ']);
    lines.push(line);
  }
  return lines;
}

/** Generates one line's worth of inline tokens joined by spaces. */
function inlineRun(rng, depth, tokens) {
  let out = '';
  for (let i = 0; i < tokens; i++) {
    if (i > 0) out += rng.chance(0.85) ? ' ' : rng.pick(SPACES);
    out += inlineToken(rng, depth);
  }
  return out;
}

function inlineToken(rng, depth) {
  if (gfm && rng.chance(0.15)) return rng.pick(GFM_INLINE);
  const r = rng.int(100);
  if (r < 30) return rng.pick(PLAIN_WORDS);
  if (r < 38) return rng.pick(BLOCK_START_WORDS);
  if (r < 48 && depth < 3) return emphasis(rng, depth);
  if (r < 54) return codeSpan(rng);
  if (r < 64 && depth < 3) return link(rng, depth);
  if (r < 67) return rng.pick(AUTOLINKS);
  if (r < 72) return rng.pick(INLINE_HTML);
  if (r < 78) return '\\' + (rng.chance(0.85) ? rng.pick(PUNCT) : rng.pick(['a', ' ', '\\', '']));
  if (r < 83) return rng.pick(ENTITIES);
  if (r < 92) return rng.pick(['[', ']', '![', '(', ')', '<', '>', '*', '_', '`', '!', '&', ':', '**', '__', '~']);
  return rng.pick(PLAIN_WORDS) + rng.pick(PUNCT) + rng.pick(PLAIN_WORDS);
}

function emphasis(rng, depth) {
  const delim = rng.pick(['*', '_', '**', '__', '***', '___', '*', '_']);
  const inner = inlineRun(rng, depth + 1, rng.range(1, 3));
  const closer = rng.chance(0.85) ? delim : rng.pick(['*', '_', '**', '']);
  const before = rng.chance(0.15) ? rng.pick(['a', '.', '"', '(']) : '';
  const after = rng.chance(0.15) ? rng.pick(['b', '.', '"', ')']) : '';
  const pad = rng.chance(0.08) ? ' ' : '';
  return before + delim + pad + inner + closer + after;
}

function codeSpan(rng) {
  const n = rng.pick([1, 1, 1, 2, 3]);
  const ticks = '`'.repeat(n);
  const pieces = [];
  const count = rng.range(1, 3);
  for (let i = 0; i < count; i++) {
    pieces.push(rng.pick(['x', 'a b', '`', '``', '*a*', '<b>', '\\', '  ', 'foo  bar', '&amp;', '[a](b)', '\n', ' ']));
  }
  let content = pieces.join(rng.chance(0.5) ? '' : ' ');
  if (rng.chance(0.2)) content = ' ' + content + ' ';
  const close = rng.chance(0.9) ? ticks : '`'.repeat(rng.range(1, 3));
  return ticks + content + close;
}

function linkText(rng, depth) {
  return rng.chance(0.2) ? '' : inlineRun(rng, depth + 1, rng.range(1, 3));
}

function link(rng, depth) {
  const bang = rng.chance(0.3) ? '!' : '';
  const r = rng.int(10);
  if (r < 5) {
    const dest = rng.pick(DESTINATIONS);
    const title = rng.chance(0.4) ? rng.pick([' ', '\n', '  ']) + rng.pick(TITLES) : '';
    const space = rng.chance(0.1) ? ' ' : '';
    return `${bang}[${linkText(rng, depth)}](${space}${dest}${title}${space})`;
  }
  const label = rng.chance(0.8) ? rng.pick(LABELS) : rng.pick(UNDEFINED_LABELS);
  if (r < 7) return `${bang}[${linkText(rng, depth)}][${label}]`;
  if (r < 8) return `${bang}[${label}][]`;
  return `${bang}[${label}]`;
}

/** Generates a link reference definition: one or more lines. */
function definition(rng) {
  const label = rng.pick(LABELS);
  const dest = rng.pick(DESTINATIONS.filter((d) => d !== ''));
  const sep = rng.pick([' ', '\n', '  ', '\t']);
  const title = rng.chance(0.5) ? rng.pick([' ', '\n']) + rng.pick(TITLES) : '';
  const indent = rng.pick(['', '', ' ', '   ']);
  return `${indent}[${label}]:${sep}${dest}${title}`.split('\n');
}

function fencedCode(rng) {
  const ch = rng.chance(0.7) ? '`' : '~';
  const len = rng.range(3, 5);
  const indent = rng.pick(['', '', '', ' ', '  ', '   ']);
  let info = rng.pick(FENCE_INFOS);
  if (ch === '`') info = info.replace(/`/g, '');
  const lines = [indent + ch.repeat(len) + info];
  const count = rng.range(0, 4);
  for (let i = 0; i < count; i++) {
    lines.push(rng.pick([
      'code', '  indented', '```', '~~~', '``` x', '`````', '````', '', '\tx', '*not em*',
      '    deep', '# not heading', '- not list', '> not quote', '<div>', ch.repeat(len - 1),
      ' ' + ch.repeat(len),
    ]));
  }
  if (rng.chance(0.9)) lines.push(rng.pick(['', '', ' ', '  ']) + ch.repeat(len + rng.pick([0, 0, 1, 2])) + rng.pick(['', '', ' ']));
  return lines;
}

function indentedCode(rng) {
  const lines = [];
  const count = rng.range(1, 4);
  for (let i = 0; i < count; i++) {
    if (i > 0 && rng.chance(0.2)) {
      lines.push(rng.pick(['', '    ', '  ']));
      continue;
    }
    const indent = rng.pick(['    ', '    ', '\t', '     ', '  \t', '      ']);
    lines.push(indent + rng.pick(['code', '```', '`x`', '~~~', '*a*', '# h', '- l', 'a  b', '<div>', 'x\t']));
  }
  return lines;
}

function heading(rng, depth) {
  if (rng.chance(0.6)) {
    const level = rng.range(1, 6);
    const text = rng.chance(0.1) ? '' : ' ' + inlineRun(rng, depth, rng.range(1, 4));
    const closing = rng.chance(0.25) ? rng.pick([' #', ' ##', ' ###### ', '#', ' \\#']) : '';
    const indent = rng.pick(['', '', '', ' ', '   ']);
    return [indent + '#'.repeat(level) + text + closing];
  }
  const lines = inlineLines(rng, depth, 2);
  const ch = rng.chance(0.5) ? '=' : '-';
  lines.push(rng.pick(['', '', ' ', '   ']) + ch.repeat(rng.range(1, 5)) + rng.pick(['', '', '  ']));
  return lines;
}

/** A generated line: text, and whether it may lose its container prefix
 * (a paragraph continuation line, which stays lazy). */
const line = (text, lazy = false) => ({ text, lazy });

/** Generates a list of block lines nested at `depth`. */
function blocks(rng, depth, count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    if (i > 0 || rng.chance(0.1)) {
      const blanks = rng.chance(0.8) ? 1 : rng.pick([0, 0, 2]);
      for (let b = 0; b < blanks; b++) out.push(line(rng.chance(0.9) ? '' : rng.pick([' ', '  ', '\t'])));
    }
    out.push(...block(rng, depth));
  }
  return out;
}

function block(rng, depth) {
  const nest = depth < 4;
  if (gfm && rng.chance(0.2)) {
    return (rng.chance(0.7) ? table(rng) : footnoteDefinition(rng, depth)).map((t) => line(t));
  }
  const r = rng.int(100);
  if (r < 28) return inlineLines(rng, 0, 4).map((t, i) => line(t, i > 0));
  if (r < 38) return heading(rng, 0).map((t) => line(t));
  if (r < 42) return [line(rng.pick(THEMATIC))];
  if (r < 50) return fencedCode(rng).map((t) => line(t));
  if (r < 55) return indentedCode(rng).map((t) => line(t));
  if (r < 61) return rng.pick(HTML_BLOCKS).map((t) => line(t));
  if (r < 66) return definition(rng).map((t) => line(t));
  if (r < 78 && nest) return blockQuote(rng, depth);
  if (nest) return list(rng, depth);
  return inlineLines(rng, 0, 2).map((t, i) => line(t, i > 0));
}

// Deeper containers hold fewer blocks, so documents stay a few hundred
// characters to a few kilobytes long.
const innerCount = (rng, depth) => rng.range(1, depth < 2 ? 3 : 2);

function blockQuote(rng, depth) {
  const inner = blocks(rng, depth + 1, innerCount(rng, depth));
  const mark = rng.pick(['> ', '> ', '>', ' > ', '>  ', '>\t']);
  return inner.map((l) => {
    if (l.lazy && rng.chance(0.2)) return l;
    if (l.text === '') return line(rng.chance(0.8) ? mark.trimEnd() : '', false);
    return line(mark + l.text, false);
  });
}

function list(rng, depth) {
  const ordered = rng.chance(0.4);
  const bullet = rng.pick(['-', '+', '*']);
  const delim = rng.pick(['.', ')']);
  let number = rng.pick([1, 1, 1, 0, 2, 9, 10, 99, 123456789, 999999998]);
  const items = rng.range(1, 4);
  const loose = rng.chance(0.3);
  const out = [];
  for (let k = 0; k < items; k++) {
    if (k > 0 && (loose || rng.chance(0.1))) out.push(line(''));
    // Usually the same marker; sometimes another, which starts a new list.
    const marker = ordered
      ? `${number}${rng.chance(0.9) ? delim : (delim === '.' ? ')' : '.')}`
      : (rng.chance(0.9) ? bullet : rng.pick(['-', '+', '*']));
    number += rng.pick([1, 1, 1, 0, 5]);
    const gap = rng.pick([' ', ' ', ' ', '  ', '   ', '    ', '\t']);
    const empty = rng.chance(0.07);
    const inner = empty ? [] : blocks(rng, depth + 1, innerCount(rng, depth));
    if (inner.length && inner[0].text === '') inner.shift();
    const width = marker.length + (gap === '\t' ? 2 : gap.length);
    const indent = ' '.repeat(width);
    if (!inner.length) {
      out.push(line(marker));
      continue;
    }
    const box = gfm && rng.chance(0.4) ? rng.pick(['[ ] ', '[x] ', '[X] ', '[ ]', '[x]  ']) : '';
    out.push(line(marker + gap + box + inner[0].text));
    for (const l of inner.slice(1)) {
      if (l.lazy && rng.chance(0.15)) out.push(l);
      else if (l.text === '') out.push(line(''));
      else out.push(line((rng.chance(0.1) ? indent.replace(/ {4}/, '\t') : indent) + l.text));
    }
  }
  return out;
}

const FRONT_MATTER = [
  '---\ntitle: x\n---\n',
  '---\ntitle: "a: b"\nlist:\n  - a\n  - b\n---\n',
  '---\n---\n',
  '---\n\n---\n',
  '---\n# not a heading\n---\n',
  '---  \ntitle: x\n--- \t\n',
  '---\t\n---\n--- \n',
];

/**
 * Returns a random document for `seed`: a string that may hold a byte order
 * mark, front matter, CRLF or CR line endings, tabs and trailing spaces.
 */
function generateDocument(seed, { flavor } = {}) {
  gfm = flavor === 'gfm';
  const rng = makeRng(seed);
  const lines = blocks(rng, 0, rng.range(1, 6)).map((l) => l.text);
  if (rng.chance(0.1)) lines.unshift(...rng.pick(['', '\n', '  ']).split('\n'));
  let body = lines.join('\n');
  if (rng.chance(0.85)) body += '\n';
  if (rng.chance(0.05)) body += rng.pick(['\n\n', '  \n', '\t']);
  let doc = (rng.chance(0.1) ? rng.pick(FRONT_MATTER) : '') + body;
  const ending = rng.int(100);
  if (ending < 8) doc = doc.replace(/\n/g, '\r\n');
  else if (ending < 11) doc = doc.replace(/\n/g, () => (rng.chance(0.5) ? '\r\n' : '\n'));
  else if (ending < 12) doc = doc.replace(/\n/g, '\r');
  if (rng.chance(0.05)) doc = '\ufeff' + doc;
  return doc;
}

const WRAPS = ['always', 'never', 'preserve', undefined, 'ALWAYS'];
const WIDTHS = [0, 1, 10, 20, 30, 40, 80, 120, undefined];
const LIST_MODES = ['ascending', 'one', undefined];

/** Returns random options for `seed` (any field may be absent). */
function generateOptions(seed, { flavor } = {}) {
  const rng = makeRng(seed ^ 0x5bd1e995);
  const options = {};
  const wrap = rng.pick(WRAPS);
  const width = rng.pick(WIDTHS);
  const orderedList = rng.pick(LIST_MODES);
  if (wrap !== undefined) options.wrap = wrap;
  if (width !== undefined) options.width = width;
  if (orderedList !== undefined) options.orderedList = orderedList;
  if (flavor === 'gfm') options.flavor = rng.pick(['gfm', 'GFM']);
  return options;
}

module.exports = { generateDocument, generateOptions, documentSeed, makeRng };
