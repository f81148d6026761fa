'use strict';
// Decides whether a formatted text means the same as its input in GitHub
// Flavored Markdown: both bodies render to the same HTML under GitHub's
// renderer (Debian's cmark-gfm with --unsafe and the table, strikethrough,
// autolink, tagfilter, tasklist and footnotes extensions), normalised as the
// CommonMark check normalises (see same-meaning.js): white space runs outside
// code, list tightness (paragraph tags directly inside list items go) and
// ordered list start numbers do not count; code blocks and code spans
// compare exactly. Front matter must come back byte for byte.
const { spawnSync } = require('child_process');
const { normalizeHtml, splitDocument } = require('./same-meaning');

const FLAGS = ['--unsafe', ...['table', 'strikethrough', 'autolink', 'tagfilter', 'tasklist', 'footnotes']
  .flatMap((e) => ['-e', e])];

/** Returns whether cmark-gfm can be run. */
function judgeAvailable() {
  const r = spawnSync('cmark-gfm', ['--version'], { encoding: 'utf8' });
  return !r.error && r.status === 0;
}

/**
 * Renders a Markdown body with cmark-gfm; with `sourcepos` the renderer's
 * own block tags carry a data-sourcepos attribute.
 */
function renderGfm(body, sourcepos = false) {
  const flags = sourcepos ? ['--sourcepos', ...FLAGS] : FLAGS;
  const r = spawnSync('cmark-gfm', flags, { input: body, encoding: 'utf8', maxBuffer: 1 << 30 });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`cmark-gfm exited ${r.status}`);
  return r.stdout;
}

// A tag runs to its ">" with no "<" before it: the renderer's own tags
// hold none (it escapes every attribute), and a raw "<z" left unfinished
// is not one that takes in the renderer's next tag ("<z" above "<p>").
const TAG = /<(\/?)([a-zA-Z][a-zA-Z0-9]*)\b[^<>]*>/g;
const SOURCEPOS = / data-sourcepos="[^"]*"/g;

// Returns the offsets in `plain` (rendered without --sourcepos) of the tags
// the renderer wrote itself, or null when every tag is its own (a body with
// no "<" holds no raw HTML). The renderer marks its own tags only with
// --sourcepos, and that option changes what it shows: it moves the columns
// after a code span or link over a line ending, and an unmatched footnote
// reference shows the bytes its columns span ("[^`\n`]" shows "[^]"). So
// the meaning is read from the plain rendering and the marks are carried over
// tag by tag; when the two disagree on the tags themselves, the marked
// rendering is used as it is.
function ownTags(body, plain) {
  if (!body.includes('<')) return { html: plain, own: null };
  const marked = renderGfm(body, true);
  const isOwn = (m) => m[1] === '/' || m[0].includes(' data-sourcepos="');
  const plainTags = [...plain.matchAll(TAG)];
  const markedTags = [...marked.matchAll(TAG)];
  if (plainTags.length !== markedTags.length ||
      plainTags.some((m, i) => m[0] !== markedTags[i][0].replace(SOURCEPOS, ''))) {
    return { html: marked, own: new Set(markedTags.filter(isOwn).map((m) => m.index)) };
  }
  return { html: plain, own: new Set(plainTags.filter((m, i) => isOwn(markedTags[i])).map((m) => m.index)) };
}

// Drops the <p> and </p> that stand directly inside a list item, which is
// how a tight list differs from a loose one; and the start of an ordered
// list. Code blocks are left alone. Only a tag at an offset in `own` (all
// when it is null) is the renderer's own (a closing tag counts when it closes
// one); a "<pre>" or "<p>" written as raw HTML is text. Any data-sourcepos
// attributes go at the end, as they differ between the two texts.
function untighten({ html, own: ownAt }) {
  const stack = [];
  let out = '';
  let last = 0;
  let m;
  TAG.lastIndex = 0;
  while ((m = TAG.exec(html))) {
    const closing = m[1] === '/';
    const tag = m[2].toLowerCase();
    const own = ownAt === null || ownAt.has(m.index);
    let replacement = m[0];
    if (!own) {
      // Raw HTML: text like any other.
    } else if (tag === 'pre' && !closing) {
      // Skip to the end of the code block.
      const end = html.indexOf('</code></pre>', TAG.lastIndex);
      if (end >= 0) TAG.lastIndex = end + 13;
      out += html.slice(last, TAG.lastIndex);
      last = TAG.lastIndex;
      continue;
    } else if (tag === 'p') {
      if (!closing) {
        const inItem = stack.length > 0 && stack[stack.length - 1] === 'li';
        stack.push(inItem ? 'p-dropped' : 'p');
        if (inItem) replacement = ' ';
      } else if (stack.length > 0 && stack[stack.length - 1].startsWith('p')) {
        if (stack.pop() === 'p-dropped') replacement = ' ';
      }
    } else if (['li', 'ul', 'ol', 'blockquote', 'table', 'tr', 'td', 'th', 'section', 'del'].includes(tag)) {
      // A footnote's <li> is no list item: its paragraphs are not a
      // tight list's (and --sourcepos marks none of its tags, so read as
      // raw HTML there they must read the same here).
      if (!closing) stack.push(tag === 'li' && m[0].includes(' id="fn-') ? 'footnote' : tag);
      else if (tag === 'li' && stack.length > 0 && stack[stack.length - 1] === 'footnote') stack.pop();
      else if (stack.length > 0 && stack[stack.length - 1] === tag) stack.pop();
      if (tag === 'ol' && !closing) replacement = '<ol>';
    }
    out += html.slice(last, m.index) + replacement;
    last = TAG.lastIndex;
  }
  return (out + html.slice(last)).replace(SOURCEPOS, '');
}

// A tight list item's paragraphs render without their tags, so two of them
// in a row run together ("a" and "b" show "ab"), which their loose
// rendering, what the comparison stands for, keeps apart. Only a footnote
// definition between them (shown at the end) lets two paragraphs of an
// item stand in a row with no blank line. The judge finds them in the
// renderer's XML and puts a line of raw HTML in the same containers before
// the second: it ends whatever the paragraph's line ended, keeps the list
// tight, and shows where the one ends and the other begins.
const APART = '<!--tidymark: paragraphs apart-->';
const APART_SHOWN = new RegExp(`${APART}\\n?`, 'g');
const XML_TAG = /<(\/?)([a-z_]+)([^>]*?)(\/?)>/g;
// The XML writer names a footnote reference or definition "<unknown>" in
// its tags ("<<unknown> sourcepos=... />", "</<unknown>>"); read as they
// stand they open elements that never close, and the paragraphs after them
// would be taken for the children of the wrong parents.
const UNKNOWN_TAG = /<(\/?)<unknown>/g;

// Returns `body` with a line of APART before each paragraph that follows
// another in an item of a tight list.
function separateGluedParagraphs(body) {
  if (!body.includes('[^')) return body;
  const r = spawnSync('cmark-gfm', ['-t', 'xml', '--sourcepos', ...FLAGS], { input: body, encoding: 'utf8', maxBuffer: 1 << 30 });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`cmark-gfm exited ${r.status}`);
  // Each open element: its name, whether it is a tight list, and its last
  // child element's name.
  const stack = [];
  const starts = [];
  const xml = r.stdout.replace(UNKNOWN_TAG, '<$1unknown');
  let m;
  XML_TAG.lastIndex = 0;
  while ((m = XML_TAG.exec(xml))) {
    const [, closing, name, attributes, empty] = m;
    if (closing) {
      stack.pop();
      continue;
    }
    const parent = stack[stack.length - 1];
    const grandparent = stack[stack.length - 2];
    if (name === 'paragraph' && parent && parent.name === 'item' && parent.last === 'paragraph' &&
        grandparent && grandparent.tight) {
      const at = /sourcepos="(\d+):(\d+)-/.exec(attributes);
      if (at) starts.push({ line: Number(at[1]), column: Number(at[2]) });
    }
    if (parent) parent.last = name;
    if (!empty) stack.push({ name, tight: name === 'list' && attributes.includes('tight="true"'), last: null });
  }
  if (starts.length === 0) return body;
  const lineStarts = [0];
  const ending = /\r\n|\r|\n/g;
  while ((m = ending.exec(body))) lineStarts.push(m.index + m[0].length);
  let out = body;
  for (const { line, column } of starts.sort((a, b) => b.line - a.line)) {
    const from = lineStarts[line - 1];
    if (from === undefined) continue;
    const prefix = body.slice(from, from + column - 1);
    out = `${out.slice(0, from)}${prefix}${APART}\n${out.slice(from)}`;
  }
  return out;
}

/** Renders a body for the comparison (see separateGluedParagraphs). */
function renderForComparison(body) {
  const apart = separateGluedParagraphs(body);
  const { html, own } = ownTags(apart, renderGfm(apart));
  return untighten({ html, own }).replace(APART_SHOWN, ' ');
}

// The links back from a footnote to its references, which the renderer adds
// inside the definition's last paragraph or after its last other block: an
// empty block quote last (which shows nothing, and goes) moves them.
const BACKREF = / ?<a href="#fnref-[^"]*" class="footnote-backref" data-footnote-backref aria-label="Back to content">\u21a9(?:<sup class="footnote-ref">\d+<\/sup>)?<\/a>/g;

/** Returns { same, diff } for the GFM meaning of `input` and `output`. */
function sameMeaningGfm(input, output) {
  const a = splitDocument(input);
  const b = splitDocument(output);
  if (a.bom !== b.bom) return { same: false, diff: '  byte order mark differs' };
  const frontMatter = a.frontMatter === '' || a.frontMatter.endsWith('\n') ? a.frontMatter : `${a.frontMatter}\n`;
  if (frontMatter !== b.frontMatter) return { same: false, diff: '  front matter differs' };
  if (a.body === b.body) return { same: true, diff: '' };
  const ha = normalizeHtml(renderForComparison(a.body).replace(BACKREF, ''));
  const hb = normalizeHtml(renderForComparison(b.body).replace(BACKREF, ''));
  if (ha === hb) return { same: true, diff: '' };
  let i = 0;
  while (i < ha.length && i < hb.length && ha[i] === hb[i]) i++;
  const from = Math.max(0, i - 60);
  return {
    same: false,
    diff: `  input:  ${JSON.stringify(ha.slice(from, i + 60))}\n  output: ${JSON.stringify(hb.slice(from, i + 60))}`,
  };
}

module.exports = { sameMeaningGfm, judgeAvailable, renderGfm };
