#!/usr/bin/env node
'use strict';
// The random-document meaning check: formats N generated documents, each
// under random options, and checks that the output means what the input
// meant (test/support/same-meaning.js), is a fixed point, and is accepted by
// checkMarkdown; and that the pipeline did not have to keep the input
// because the formatter's output would have meant something else (asked of
// the test renderer of the same build, since formatMarkdown cannot tell).
// Prints
//
//   meaning: N documents, F failures (seed S)
//
// and the first failing documents shrunk to small examples.
//
//   node test/meaning/run.js [N] [SEED] [--shrink K] [--save DIR] [--only INDEX]
//                            [--flavor gfm]
//
// With --flavor gfm the documents also hold tables, task items,
// strikethrough, autolink literals and footnotes, are formatted with the gfm
// flavour and are judged by GitHub's renderer, cmark-gfm
// (test/support/same-meaning-gfm.js; one process per text, so far slower).
//
// Document i of a run is generated from (SEED, i) alone, so `--only i` with
// the same SEED reproduces it. TIDYMARK_BINARY may point at another build.
const fs = require('fs');
const path = require('path');
const { generateDocument, generateOptions, documentSeed } = require('./generator');
const { sameMeaning } = require('../support/same-meaning');
const { keptByNet } = require('./signature');
const { sameMeaningGfm } = require('../support/same-meaning-gfm');

const root = path.join(__dirname, '..', '..');
const { readArgs } = require('../support/args');
const { args, value, positional } = readArgs();
const count = Number(positional[0] || 1000);
const seed = positional[1] !== undefined ? Number(positional[1]) >>> 0 : (Math.random() * 2 ** 32) >>> 0;
const shrinkCount = Number(value('--shrink', 1));
const saveDir = value('--save', null);
const only = value('--only', null);
// The test renderer comes from the build of the addon under test.
const buildDir = process.env.TIDYMARK_BINARY ? path.dirname(process.env.TIDYMARK_BINARY) : undefined;
const flavor = String(value('--flavor', 'commonmark')).toLowerCase();
const judge = flavor === 'gfm' ? sameMeaningGfm : sameMeaning;

// Shrinking stops after this many trial formats, so that a slow failure
// cannot hold the run up for long.
const kMaxShrinkTrials = 4000;
// Distinct failures beyond this many are counted but not shrunk.
const kMaxFailuresKept = 200;

const tidymark = require(path.join(root, 'lib'));

/** Returns a description of what is wrong with formatting `doc`, or null. */
function problem(doc, options, askNet = true) {
  let out;
  try {
    out = tidymark.formatMarkdown(doc, options);
  } catch (e) {
    return { kind: 'throws', detail: `  ${e.code || ''} ${e.message}` };
  }
  const meaning = judge(doc, out);
  if (!meaning.same) return { kind: 'meaning', detail: meaning.diff, out };
  const again = tidymark.formatMarkdown(out, options);
  if (again !== out) {
    return { kind: 'fixed point', detail: firstDifference(out, again), out, again };
  }
  if (!tidymark.checkMarkdown(out, options)) {
    return { kind: 'check', detail: '  checkMarkdown(format(x)) is false', out };
  }
  // Only a text that came back as it was may have been kept by the net.
  if (askNet && out === doc && out !== '' && keptByNet([{ text: doc, options }], buildDir)[0]) {
    return { kind: 'kept', detail: '  the formatted text would not have meant the same: the input was kept', out };
  }
  return null;
}

// JSON with every character outside printable ASCII escaped, so that a
// no-break, zero-width or line-separator space shows.
function visible(text) {
  return JSON.stringify(text).replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  const from = Math.max(0, i - 40);
  return `  once:  ${visible(a.slice(from, i + 40))}\n  twice: ${visible(b.slice(from, i + 40))}`;
}

/**
 * Shrinks `doc` while it still fails the same way: delta debugging over
 * lines, then over characters (Zeller's ddmin, complements only).
 */
function shrink(doc, options, kind) {
  let trials = 0;
  const fails = (text) => {
    trials++;
    const p = problem(text, options);
    return p !== null && p.kind === kind;
  };
  const ddmin = (parts) => {
    let n = 2;
    while (parts.length >= 2 && trials < kMaxShrinkTrials) {
      const size = Math.ceil(parts.length / n);
      let reduced = false;
      for (let start = 0; start < parts.length && trials < kMaxShrinkTrials; start += size) {
        const rest = parts.slice(0, start).concat(parts.slice(start + size));
        if (rest.length && fails(rest.join(''))) {
          parts = rest;
          n = Math.max(n - 1, 2);
          reduced = true;
          break;
        }
      }
      if (!reduced) {
        if (n >= parts.length) break;
        n = Math.min(parts.length, n * 2);
      }
    }
    return parts;
  };
  const lines = doc.match(/[^\n]*\n|[^\n]+$/g) || [doc];
  const fewer = ddmin(lines).join('');
  return ddmin(Array.from(fewer)).join('');
}

function main() {
  const started = Date.now();
  const failures = [];
  const seen = new Set();
  let failed = 0;
  const byKind = new Map();
  let documents = 0;
  const unchanged = [];
  let bytes = 0;
  const first = only !== null ? Number(only) : 0;
  const last = only !== null ? first + 1 : count;
  for (let i = first; i < last; i++) {
    const s = documentSeed(seed, i);
    const doc = generateDocument(s, { flavor });
    const options = generateOptions(s, { flavor });
    documents++;
    bytes += doc.length;
    const p = problem(doc, options, false);
    if (!p) {
      // Asked of the test renderer in batches: only texts that came back
      // as they were.
      if (doc !== '' && tidymark.formatMarkdown(doc, options) === doc) unchanged.push({ index: i, text: doc, options });
      continue;
    }
    failed++;
    byKind.set(p.kind, (byKind.get(p.kind) || 0) + 1);
    if (failures.length < kMaxFailuresKept) failures.push({ index: i, doc, options, p });
  }
  const kept = unchanged.length ? keptByNet(unchanged, buildDir) : [];
  unchanged.forEach((u, k) => {
    if (!kept[k]) return;
    failed++;
    byKind.set('kept', (byKind.get('kept') || 0) + 1);
    if (failures.length < kMaxFailuresKept) {
      failures.push({ index: u.index, doc: u.text, options: u.options, p: problem(u.text, u.options) });
    }
  });
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  console.log(`meaning${flavor === 'gfm' ? ' (gfm)' : ''}: ${documents} documents, ${failed} failures (seed ${seed}, ` +
    `${(bytes / documents || 0).toFixed(0)} chars a document, ${seconds} s)`);
  // "kept" failures lost nothing (the input came back); the other kinds are
  // outputs a user would have been given.
  if (failed) console.log(`  by kind: ${[...byKind].map(([k, n]) => `${k} ${n}`).join(', ')}`);

  let shown = 0;
  for (const f of failures) {
    if (shown >= shrinkCount) break;
    const small = shrink(f.doc, f.options, f.p.kind);
    if (seen.has(small)) continue;
    seen.add(small);
    shown++;
    const again = problem(small, f.options);
    const p = again || f.p;
    console.log(`\nfailure: ${p.kind} (document ${f.index}, options ${JSON.stringify(f.options)})`);
    // Every step of the shrinking failed, so a pass now means the result
    // depends on what was formatted before: state carried between calls.
    if (!again) console.log('  the shrunk input passes when formatted again on its own: state between calls?');
    console.log(`  shrunk input:  ${visible(small)}`);
    if (p.out !== undefined) console.log(`  output:        ${visible(p.out)}`);
    if (p.again !== undefined) console.log(`  formatted again: ${visible(p.again)}`);
    console.log(p.detail);
    console.log(`  reproduce: node test/meaning/run.js 1 ${seed} --only ${f.index}` +
      (flavor === 'gfm' ? ' --flavor gfm' : ''));
    if (saveDir) {
      fs.mkdirSync(saveDir, { recursive: true });
      const name = `${p.kind.replace(/ /g, '-')}-${seed}-${f.index}`;
      fs.writeFileSync(path.join(saveDir, `${name}.md`), small);
      fs.writeFileSync(path.join(saveDir, `${name}.json`), JSON.stringify({ options: f.options, kind: p.kind }) + '\n');
    }
  }
  process.exit(failed ? 1 : 0);
}

main();
