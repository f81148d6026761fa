#!/usr/bin/env node
'use strict';
// Triages format_fuzz failures: reads each input (two option bytes, then the
// document), finds which property fails through the addon, shrinks the
// document while the same property still fails, and prints the shrunk
// document with its options and what the formatter makes of it.
//
//   TIDYMARK_BINARY=build-x/tidymark.node node test/fuzz/triage.js FILE...
//
// An input that is not valid UTF-8 cannot pass through a JavaScript string
// unchanged: it is tried with each bad byte read as U+FFFD, which keeps most
// failures, and reported as such when that passes.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const commonmark = require('commonmark');
const { formatMarkdown, checkMarkdown } = require('../../lib');
const { sameMeaning } = require('../support/same-meaning');
const { sameMeaningGfm } = require('../support/same-meaning-gfm');
const { keptByNet } = require('../meaning/signature');

// The test renderer of the same build as the addon shows how our parser
// reads a text, beside commonmark.js.
const renderBinary = path.join(path.dirname(process.env.TIDYMARK_BINARY || 'build/x'), 'tidymark_render');

const { optionsFrom } = require('./options');

// Returns the name of the first property that fails for `doc`, or null.
function failure(doc, options) {
  let out;
  try {
    out = formatMarkdown(doc, options);
  } catch (e) {
    return `throws: ${e.message}`;
  }
  if (checkMarkdown(doc, options) !== (out === doc)) return 'check disagrees';
  if (formatMarkdown(out, options) !== out) return 'not a fixed point';
  // The pipeline gives the input back when the formatter's output would
  // mean something else, which hides the fault from the addon's results;
  // the test renderer of the same build tells (format_fuzz fails on it).
  if (fs.existsSync(renderBinary) && keptByNet([{ text: doc, options }], path.dirname(renderBinary))[0]) {
    return 'kept by the net (the formatted text would not mean the same)';
  }
  return null;
}

const isGfm = (options) => String(options.flavor || '').toLowerCase() === 'gfm';

// Shrinks `doc` while `fails` holds: drops lines, then runs of characters of
// halving length, then single characters, until nothing more can go.
function shrink(doc, fails) {
  let best = doc;
  const tryCut = (candidate) => {
    if (candidate.length < best.length && fails(candidate)) {
      best = candidate;
      return true;
    }
    return false;
  };
  let progress = true;
  while (progress) {
    progress = false;
    const lines = best.split('\n');
    for (let i = 0; i < lines.length && lines.length > 1; i++) {
      const next = [...lines.slice(0, i), ...lines.slice(i + 1)].join('\n');
      if (tryCut(next)) {
        progress = true;
        break;
      }
    }
    if (progress) continue;
    for (let size = best.length >> 1; size >= 1; size >>= 1) {
      for (let start = 0; start + size <= best.length; start += size) {
        if (tryCut(best.slice(0, start) + best.slice(start + size))) {
          progress = true;
          start -= size;
        }
      }
    }
  }
  return best;
}

// Returns whether our parser renders `text` as commonmark.js does.
function parserAgrees(text) {
  if (!fs.existsSync(renderBinary)) return null;
  const bytes = Buffer.from(text, 'utf8');
  const r = spawnSync(renderBinary, ['--batch'], {
    input: Buffer.concat([Buffer.from(`${bytes.length}\n`), bytes]),
  });
  const nl = r.stdout.indexOf(10);
  const ours = r.stdout.toString('utf8', nl + 1);
  const theirs = new commonmark.HtmlRenderer().render(new commonmark.Parser().parse(text));
  return ours === theirs ? true : { ours, theirs };
}

function main() {
  for (const file of process.argv.slice(2)) {
    const bytes = fs.readFileSync(file);
    if (bytes.length < 2) continue;
    const options = optionsFrom(bytes[0], bytes[1]);
    const body = bytes.subarray(2);
    const doc = body.toString('utf8');
    const valid = Buffer.from(doc, 'utf8').equals(body);
    const kind = failure(doc, options);
    if (!kind) {
      console.log(`${file}: passes through the addon${valid ? '' : ' (not valid UTF-8)'}`);
      continue;
    }
    const small = shrink(doc, (d) => failure(d, options) === kind);
    const once = formatMarkdown(small, options);
    const twice = formatMarkdown(once, options);
    console.log(JSON.stringify({
      file, kind, options, input: small, once, twice,
      sameMeaning: (isGfm(options) ? sameMeaningGfm : sameMeaning)(small, once).same,
      parserOnInput: parserAgrees(small),
      parserOnOutput: parserAgrees(once),
    }));
  }
}

main();
