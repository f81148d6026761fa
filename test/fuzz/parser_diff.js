#!/usr/bin/env node
'use strict';
// Differential check of our parser against commonmark.js, by which the
// meaning of formatted text is judged: renders documents with both (ours
// through the test renderer tidymark_render) and prints each distinct
// difference, shrunk to a small input.
//
//   node test/fuzz/parser_diff.js [--build-dir DIR] [--count N] [--seed S]
//                                 [--dir FOLDER [--skip BYTES]]
//
// Without --dir the documents are CommonMark examples, joined and mutated
// with the characters parsers disagree on (form feeds, no-break spaces,
// U+0000, line ending kinds). With --dir every file of FOLDER is a document,
// e.g. a libFuzzer corpus (--skip 2 drops format_fuzz's option bytes).
//
// Differences made by design are normalised away: Unicode spaces at the
// ends of a paragraph, heading or item (commonmark.js trims them, we keep
// them as text as CommonMark does), empty paragraphs, and the language
// class of code blocks (the test renderer takes the info string's first
// word by spaces only; the formatter keeps info strings as written).
const fs = require('fs');
const path = require('path');
const commonmark = require('commonmark');
const { readArgs } = require('../support/args');
const { runBatch } = require('../support/batch');
const { makeRng } = require('../meaning/generator');

const root = path.join(__dirname, '..', '..');
const { value } = readArgs(process.argv.slice(2));
const buildDir = path.resolve(root, value('--build-dir', 'build'));
const renderBinary = path.join(buildDir, 'tidymark_render');
const count = Number(value('--count', 20000));
const seed = Number(value('--seed', Date.now() % 1e9));
const dir = value('--dir', null);
const skip = Number(value('--skip', 0));
// At most this many distinct shrunk differences are printed.
const kMaxReported = 40;

const kMutations = [
  '\f', '\v', '\0', '\u00a0', '\u2028', '\u3000', '\ufeff', '\u0085', '\t', ' ', '    ',
  '\n', '\r', '\r\n', '\\', '`', '*', '_', '[', ']', '(', ')', '<', '>', '!', '#', '-', '=',
  '+', '1.', '1)', '&', ';', '"', "'", '~', '|', ':', 'a',
];

const kEdgeSpace = /(<p>|<h\d>|<li>)[\s\ufeff]+|[\s\ufeff]+(<\/p>|<\/h\d>|<\/li>)/g;
// The text of a tight item ends where a block inside it starts.
const kTightItemEnd = /[\s\ufeff]+(?=\n<(?:ul|ol|h\d|pre|blockquote|hr)\b)/g;
// ... and starts again after a block that ends inside it.
const kTightItemStart = /(<\/(?:ul|ol|h\d|pre|blockquote)>\n|<hr \/>\n)[^\S\n]+/g;
function normalize(html) {
  return html.replace(kEdgeSpace, '$1$2').replace(kTightItemEnd, '').replace(kTightItemStart, '$1')
    .replace(/<p><\/p>\n/g, '').replace(/ class="language-[^"]*"/g, '');
}

function mutatedExamples() {
  const rng = makeRng(seed);
  const examples = require('commonmark-spec').tests.map((t) => t.markdown.replace(/→/g, '\t'));
  const docs = [];
  for (let i = 0; i < count; i++) {
    let s = rng.pick(examples);
    if (rng.chance(0.3)) s += rng.pick(examples);
    for (let k = rng.range(1, 6); k > 0; k--) {
      const p = rng.int(s.length + 1);
      const r = rng.int(3);
      if (r === 0) {
        s = s.slice(0, p) + rng.pick(kMutations) + s.slice(p);
      } else if (r === 1) {
        s = s.slice(0, p) + s.slice(p + rng.range(1, 3));
      } else {
        const q = rng.int(s.length + 1);
        s = s.slice(0, p) + s.slice(q, q + rng.range(1, 8)) + s.slice(p);
      }
    }
    docs.push(s);
  }
  return docs;
}

// Reads the folder's files; a running fuzzer may remove one meanwhile.
function folderDocuments() {
  const docs = [];
  for (const f of fs.readdirSync(dir).sort()) {
    try {
      docs.push(fs.readFileSync(path.join(dir, f)).subarray(skip).toString('utf8'));
    } catch (e) {
      if (e.code !== 'ENOENT') throw e;
    }
  }
  return docs;
}

// Renders every document with our parser in one run of the test renderer.
function renderOurs(docs) {
  const r = runBatch(renderBinary, ['--batch'], docs);
  if (r.answers === undefined) throw new Error(`${renderBinary} failed (status ${r.status})`);
  return r.answers;
}

function renderTheirs(s) {
  return new commonmark.HtmlRenderer().render(new commonmark.Parser().parse(s));
}

// A leading U+FEFF is a byte order mark to us and text to commonmark.js;
// the meaning check splits it off before rendering, and so does this, for
// commonmark.js only: our renderer takes it off itself, and a second
// U+FEFF is text to both (split off here too, ours would drop it again).
const strip = (s) => (s.startsWith('\ufeff') ? s.slice(1) : s);

// Returns the index of the first of `candidates` whose renderings differ,
// or -1; ours are rendered in one run of the test renderer.
function firstDiffering(candidates) {
  const ours = renderOurs(candidates);
  return candidates.findIndex((d, i) => normalize(ours[i]) !== normalize(renderTheirs(strip(d))));
}

// Drops lines, then runs of characters of halving length, while the
// difference stays; each round's candidates are rendered together.
function shrink(doc) {
  let best = doc;
  let progress = true;
  while (progress) {
    progress = false;
    const lines = best.split('\n');
    if (lines.length > 1) {
      const candidates = lines.map((_, i) => [...lines.slice(0, i), ...lines.slice(i + 1)].join('\n'));
      const k = firstDiffering(candidates);
      if (k >= 0) {
        best = candidates[k];
        progress = true;
        continue;
      }
    }
    for (let size = best.length >> 1; size >= 1 && !progress; size >>= 1) {
      const candidates = [];
      for (let start = 0; start + size <= best.length; start += size) {
        candidates.push(best.slice(0, start) + best.slice(start + size));
      }
      const k = firstDiffering(candidates);
      if (k >= 0) {
        best = candidates[k];
        progress = true;
      }
    }
  }
  return best;
}

function main() {
  if (!fs.existsSync(renderBinary)) {
    console.error(`parser_diff: ${renderBinary} is missing (build with --tests)`);
    process.exit(2);
  }
  const docs = dir ? folderDocuments() : mutatedExamples();
  const ours = renderOurs(docs);
  const seen = new Set();
  let differing = 0;
  docs.forEach((s, i) => {
    if (normalize(ours[i]) === normalize(renderTheirs(strip(s)))) return;
    differing++;
    if (seen.size >= kMaxReported) return;
    const small = shrink(s);
    if (seen.has(small)) return;
    seen.add(small);
    console.log(`input:  ${JSON.stringify(small)}`);
    console.log(`  ours:   ${JSON.stringify(renderOurs([small])[0])}`);
    console.log(`  theirs: ${JSON.stringify(renderTheirs(strip(small)))}`);
  });
  const source = dir ? dir : `mutated examples, seed ${seed}`;
  console.log(`parser_diff: ${docs.length} documents (${source}), ${differing} differ, ${seen.size} distinct shown`);
  process.exit(differing ? 1 : 0);
}

main();
