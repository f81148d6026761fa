'use strict';
// Decides whether a formatted text means the same as its input: front matter
// comes back byte for byte, and both bodies render to the same HTML under the
// reference CommonMark implementation once the differences the canonical
// style makes by design are normalised away:
//   - runs of ASCII white space collapse to one space outside code blocks
//     and code spans (a code span's spaces are its text);
//   - lists are compared as if loose (loose lists become tight);
//   - ordered lists are compared as if they started at 1 (renumbering);
//   - empty block quotes and empty paragraphs are dropped (they vanish).
const commonmark = require('commonmark');

const BOM = '\uFEFF';
// A fence line: three hyphens, spaces or tabs, then LF, CRLF or (closing
// line only) the end of the text, with or without a carriage return.
const OPENING = /^---[ \t]*\r?\n/;
const CLOSING = /---[ \t]*(?:\r?\n|\r?$)/y;

/** Splits a text into its byte order mark, front matter block and body. */
function splitDocument(text) {
  let bom = '';
  if (text.startsWith(BOM)) {
    bom = BOM;
    text = text.slice(1);
  }
  const opening = OPENING.exec(text);
  if (opening) {
    // The first content line is never the closing one.
    let line = text.indexOf('\n', opening[0].length);
    while (line >= 0) {
      CLOSING.lastIndex = line + 1;
      const closing = CLOSING.exec(text);
      if (closing) {
        const end = line + 1 + closing[0].length;
        return { bom, frontMatter: text.slice(0, end), body: text.slice(end) };
      }
      line = text.indexOf('\n', line + 1);
    }
  }
  return { bom, frontMatter: '', body: text };
}

const parser = new commonmark.Parser();
const renderer = new commonmark.HtmlRenderer();

/**
 * Renders a Markdown body with the reference implementation, every list
 * rendered loose and every ordered list from 1, so that tightness and start
 * numbers (which the canonical style changes by design) do not count.
 */
function render(body) {
  const doc = parser.parse(body);
  const walker = doc.walker();
  let event;
  while ((event = walker.next())) {
    const node = event.node;
    if (event.entering && node.type === 'list') {
      node.listTight = false;
      if (node.listType === 'ordered') node.listStart = 1;
    } else if (node.type === 'code') {
      // A code span shows its white space as it is ("two  spaces" in
      // backticks shows two): each white space character is spelled out
      // so that the collapsing below leaves it alone. U+0000 never reaches
      // a literal (the parser replaces it).
      node.literal = node.literal.replace(/[ \t\n\r\f\v]/g, (c) => `\u0000${c.charCodeAt(0)};`);
    }
  }
  return renderer.render(doc);
}

const BLOCK_TAG_SPACE =
  / ?(<\/?(?:ul|ol|li|p|blockquote|h[1-6])\b[^>]*>|<hr \/>|<pre><code[^>]*>|<\/code><\/pre>) ?/g;

/** Returns the HTML with the by-design differences normalised away. */
function normalizeHtml(html) {
  // White space inside a code block is content; elsewhere a run is one
  // space. Only the renderer's own <pre><code> counts: a <pre> tag written
  // as raw HTML inside a paragraph is text like any other. Text between a
  // <code> tag and the </code> that is the next tag (raw HTML spells them)
  // keeps its white space too, as the shared corpus check judges it.
  let s = html
    .split(/(<pre><code[^>]*>[\s\S]*?<\/code><\/pre>|<code(?: [^>]*)?>[^<]*<\/code>)/)
    .map((part, i) => (i % 2 === 1 ? part : part.replace(/[ \t\n\r\f]+/g, ' ')))
    .join('');
  // Empty block quotes vanish, also when nested. An empty paragraph shows
  // nothing either (commonmark.js leaves one where a "---" underlines
  // paragraph text made only of definitions).
  let prev;
  do {
    prev = s;
    s = s.replace(/<blockquote> ?<\/blockquote> ?|<p><\/p> ?/g, '');
  } while (s !== prev);
  // White space beside the renderer's block tags is layout, not content
  // (an item that held only an empty quote is "<li> </li>" before and
  // "<li></li>" after).
  s = s.replace(BLOCK_TAG_SPACE, '$1');
  return s.trim();
}

/** Returns a few lines of context around the first difference. */
function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  const from = Math.max(0, i - 60);
  return `  input:  ${JSON.stringify(a.slice(from, i + 60))}\n  output: ${JSON.stringify(b.slice(from, i + 60))}`;
}

/**
 * Returns { same, diff }: whether `output` means what `input` means, and when
 * not, a short description of the first difference.
 */
function sameMeaning(input, output) {
  const a = splitDocument(input);
  const b = splitDocument(output);
  if (a.bom !== b.bom) return { same: false, diff: '  byte order mark differs' };
  // A closing line that ended the text comes back with a line feed.
  const frontMatter = a.frontMatter === '' || a.frontMatter.endsWith('\n') ? a.frontMatter : `${a.frontMatter}\n`;
  if (frontMatter !== b.frontMatter) {
    return { same: false, diff: `  front matter differs\n${firstDifference(frontMatter, b.frontMatter)}` };
  }
  const ha = normalizeHtml(render(a.body));
  const hb = normalizeHtml(render(b.body));
  if (ha === hb) return { same: true, diff: '' };
  return { same: false, diff: firstDifference(ha, hb) };
}

module.exports = { sameMeaning, normalizeHtml, render, splitDocument };
