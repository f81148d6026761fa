'use strict';
// The examples of the GitHub Flavored Markdown files that the GFM
// conformance run expects to fail, by number, with the reason: those where
// GitHub's renderer (cmark-gfm 0.29.0.gfm.6 with all six extensions, which
// the test renderer follows) differs from the file. Where the file's
// CommonMark 0.29 base differs from 0.31.2 (HTML comments, "<textarea"),
// the gfm flavour reads 0.29, as GitHub's renderer does, so those examples
// pass. Every other example must pass.
const TAG_FILTER = 'the tag filter is on: cmark-gfm writes the "<" of <script>, <style> ' +
  'and the like as "&lt;", the file shows the core renderer';
const AUTOLINK = 'the autolink extension is on: cmark-gfm links the literal URL or ' +
  'e-mail address inside this core example, the file shows the core renderer';
const FOOTNOTE_HTML = 'cmark-gfm 0.29.0.gfm.6 writes footnotes as "fn-<label>" with ' +
  'data-footnote attributes and an aria-label, the file has the older "fn1" form';

const KNOWN_GFM_DIFFERENCES = new Map([
  [140, TAG_FILTER], [141, TAG_FILTER], [142, TAG_FILTER], [145, TAG_FILTER],
  [147, TAG_FILTER], [718, TAG_FILTER],
  [610, AUTOLINK], [614, AUTOLINK], [616, AUTOLINK], [619, AUTOLINK], [620, AUTOLINK],
  [693, 'the file expects "<IGNORE>" (the example only checks that nothing crashes)'],
  [696, FOOTNOTE_HTML], [714, FOOTNOTE_HTML],
]);

module.exports = { KNOWN_GFM_DIFFERENCES };
