'use strict';
// The native meaning signature (src/meaning/meaning.cpp) beside the
// tests' judge (test/support/same-meaning.js): both reduce a text's body to
// its normalised HTML, so for every text the two must be the same string.
// Equal strings for every text mean the two agree both ways: two texts have
// equal signatures exactly when the judge calls them the same.
const fs = require('fs');
const path = require('path');
const { normalizeHtml, render, splitDocument } = require('../support/same-meaning');
const { runBatch } = require('../support/batch');

const root = path.join(__dirname, '..', '..');

/** Returns the path of the test renderer in BUILD_DIR (default build/). */
function rendererPath(buildDir) {
  return path.join(path.resolve(root, buildDir || process.env.TIDYMARK_BUILD_DIR || 'build'), 'tidymark_render');
}

/** Returns the test renderer's answers in `mode` for `texts`, in order. */
function ask(mode, texts, buildDir) {
  const binary = rendererPath(buildDir);
  if (!fs.existsSync(binary)) throw new Error(`${binary} is missing: build with node scripts/build.js --tests`);
  const r = runBatch(binary, [mode], texts);
  if (r.answers === undefined) throw new Error(`${binary} ${mode} failed (status ${r.status}, signal ${r.signal})`);
  return r.answers;
}

/** Returns the native signatures of `texts`, in order. */
function nativeSignatures(texts, buildDir) {
  return ask('--meaning', texts, buildDir);
}

/**
 * Returns, for each { text, options }, whether formatting kept the text
 * because its output would have meant something else (the pipeline's net
 * caught a fault of the formatter, which formatMarkdown cannot show).
 */
function keptByNet(items, buildDir) {
  const word = (v) => (v === undefined || v === null || v === '' ? '-' : String(v).replace(/\s/g, '_'));
  const texts = items.map(({ text, options = {} }) =>
    `${word(options.wrap)} ${word(options.width)} ${word(options.orderedList)} ${word(options.flavor)}\n${text}`);
  return ask('--kept', texts, buildDir).map((a) => a === '1');
}

/**
 * Returns, summed over `items` ({ text, options }), how many paragraphs and
 * headings were written, parsed back (past the prefilter), and climbed to
 * the ladder's first and second fallbacks, and how many no rung resolved.
 */
function ladderCounts(items, buildDir) {
  const word = (v) => (v === undefined || v === null || v === '' ? '-' : String(v).replace(/\s/g, '_'));
  const texts = items.map(({ text, options = {} }) =>
    `${word(options.wrap)} ${word(options.width)} ${word(options.orderedList)}\n${text}`);
  const sum = { blocks: 0, verified: 0, rung1: 0, rung2: 0, unresolved: 0 };
  for (const answer of ask('--ladder', texts, buildDir)) {
    const [blocks, verified, rung1, rung2, unresolved] = answer.split(' ').map(Number);
    sum.blocks += blocks;
    sum.verified += verified;
    sum.rung1 += rung1;
    sum.rung2 += rung2;
    sum.unresolved += unresolved;
  }
  return sum;
}

/** Returns the judge's normalised HTML of a text's body. */
function judgeSignature(text) {
  return normalizeHtml(render(splitDocument(text).body));
}

/**
 * Returns the texts whose native signature differs from the judge's, as
 * { index, native, judge }.
 */
function disagreements(texts, buildDir) {
  const native = nativeSignatures(texts, buildDir);
  const out = [];
  texts.forEach((t, i) => {
    const judge = judgeSignature(t);
    if (native[i] !== judge) out.push({ index: i, native: native[i], judge });
  });
  return out;
}

/** Returns a short view of where two signatures first differ. */
function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  const from = Math.max(0, i - 50);
  return `  native: ${JSON.stringify(a.slice(from, i + 50))}\n  judge:  ${JSON.stringify(b.slice(from, i + 50))}`;
}

module.exports = { nativeSignatures, keptByNet, ladderCounts, judgeSignature, disagreements, firstDifference };
