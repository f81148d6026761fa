#!/usr/bin/env node
'use strict';
// Runs the CommonMark 0.31.2 examples through the parser and the test-only
// HTML renderer and compares with the expected HTML after normalisation.
//
//   node test/conformance/run.js [--dir BUILD_DIR] [--no-build] [-v]
//                                [--section NAME] [--example N]
//                                [--flavor commonmark|gfm]
//
// Builds the renderer (scripts/build.js --tests) into BUILD_DIR (default
// "build", or $TIDYMARK_BUILD_DIR) unless --no-build, prints each failing
// example with its section (and with -v the Markdown, expected and actual
// HTML), a count of failures per section, and the line
// "conformance: N/652 examples pass". Exits non-zero unless all pass.
//
// With --flavor gfm it runs the 720 examples of the GitHub Flavored
// Markdown specification and its extension and regression tests (from
// ../shared/corpus/gfm-spec/examples; the run is skipped when that folder is
// missing) through the GFM parser and renderer, and prints
// "conformance (gfm): N/720 examples pass". The examples listed in
// gfm_known.js are those where GitHub's own renderer differs from the
// file, or where the file's CommonMark 0.29 base differs from 0.31.2; they
// are expected to fail, and every other example must pass. It then formats
// every example with the gfm flavour (default options, wrap "always" at
// widths 80 and 30, wrap "never") and checks that the output means the same
// to cmark-gfm and is a fixed point, printing
// "formatting (gfm): N/720 examples keep their meaning and are fixed points".
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { normalize } = require('./normalize');

const root = path.join(__dirname, '..', '..');
const { readArgs } = require('../support/args');
const { runBatch } = require('../support/batch');
const { args, value } = readArgs();
const verbose = args.includes('-v') || args.includes('--verbose');
const buildDir = path.resolve(root, value('--dir', process.env.TIDYMARK_BUILD_DIR || 'build'));
const onlySection = value('--section', null);
const onlyExample = value('--example', null);
const gfm = String(value('--flavor', 'commonmark')).toLowerCase() === 'gfm';
const { KNOWN_GFM_DIFFERENCES } = require('./gfm_known');

// The spec writes tabs as '→' in its examples.
const tabs = (s) => s.replace(/\u2192/g, '\t');

function loadExamples() {
  try {
    return require('commonmark-spec').tests.map((t) => ({
      number: t.number, section: t.section, markdown: tabs(t.markdown), html: tabs(t.html),
    }));
  } catch (e) {
    const dir = '/work/shared/corpus/spec-examples';
    const index = path.join(dir, 'index.tsv');
    if (!fs.existsSync(index)) {
      console.error('conformance: neither the commonmark-spec package nor ' + dir + ' is available');
      process.exit(2);
    }
    return fs.readFileSync(index, 'utf8').trim().split('\n').slice(1).map((line) => {
      const [id, section] = line.split('\t');
      return {
        number: Number(id), section,
        markdown: tabs(fs.readFileSync(path.join(dir, id + '.md'), 'utf8')),
        html: tabs(fs.readFileSync(path.join(dir, id + '.html'), 'utf8')),
      };
    });
  }
}

function loadGfmExamples() {
  const dirs = [path.join(root, '..', 'shared', 'corpus', 'gfm-spec', 'examples'),
    '/work/shared/corpus/gfm-spec/examples'];
  const dir = dirs.find((d) => fs.existsSync(path.join(d, 'index.tsv')));
  if (!dir) {
    console.log('conformance (gfm): skipped, the GFM examples are not available');
    process.exit(0);
  }
  return fs.readFileSync(path.join(dir, 'index.tsv'), 'utf8').trim().split('\n').slice(1).map((line) => {
    const [id, file, , tag, section] = line.split('\t');
    return {
      number: Number(id), section: `${section} (${file}${tag !== '-' ? ', ' + tag : ''})`,
      markdown: fs.readFileSync(path.join(dir, id + '.md'), 'utf8'),
      html: fs.readFileSync(path.join(dir, id + '.html'), 'utf8'),
    };
  });
}

function build() {
  const r = spawnSync(process.execPath,
    [path.join(root, 'scripts', 'build.js'), '--tests', '--dir', buildDir],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  if (r.status !== 0) {
    console.error('conformance: the build failed');
    process.exit(2);
  }
}

// Renders every example in one process (the renderer's batch protocol).
function renderAll(binary, markdowns) {
  const r = runBatch(binary, gfm ? ['--gfm', '--batch'] : ['--batch'], markdowns, 1 << 28);
  if (r.answers === undefined) {
    console.error(`conformance: ${binary} failed (status ${r.status}, signal ${r.signal})`);
    process.exit(2);
  }
  return r.answers;
}

// Formats each example in the gfm flavour under four settings; returns
// whether every output means the same to cmark-gfm and is a fixed point.
function checkGfmFormatting(examples) {
  const { sameMeaningGfm, judgeAvailable } = require('../support/same-meaning-gfm');
  if (!judgeAvailable()) {
    console.log('formatting (gfm): skipped, cmark-gfm is not installed');
    return true;
  }
  const tidymark = require(path.join(root, 'lib'));
  const settings = [{}, { wrap: 'always' }, { wrap: 'always', width: 30 }, { wrap: 'never' }]
    .map((o) => ({ flavor: 'gfm', ...o }));
  let good = 0;
  for (const e of examples) {
    let ok = true;
    for (const options of settings) {
      const out = tidymark.formatMarkdown(e.markdown, options);
      const meaning = sameMeaningGfm(e.markdown, out);
      const fixed = tidymark.formatMarkdown(out, options) === out;
      if (meaning.same && fixed) continue;
      ok = false;
      console.log(`FORMAT example ${e.number} ${JSON.stringify(options)}: ` +
        `${meaning.same ? '' : 'meaning changed '}${fixed ? '' : 'not a fixed point'}`);
      if (verbose) console.log(`--- markdown\n${JSON.stringify(e.markdown)}\n--- output\n${JSON.stringify(out)}\n${meaning.diff}`);
      break;
    }
    if (ok) good++;
  }
  console.log(`formatting (gfm): ${good}/${examples.length} examples keep their meaning and are fixed points`);
  return good === examples.length;
}

function main() {
  if (!args.includes('--no-build')) build();
  const binary = path.join(buildDir, 'tidymark_render');
  if (!fs.existsSync(binary)) {
    console.error('conformance: ' + binary + ' is missing (build with --tests)');
    process.exit(2);
  }
  const all = gfm ? loadGfmExamples() : loadExamples();
  const examples = all.filter((e) =>
    (onlySection === null || e.section === onlySection) &&
    (onlyExample === null || e.number === Number(onlyExample)));
  const rendered = renderAll(binary, examples.map((e) => e.markdown));
  let passed = 0;
  let unexpected = 0;
  const failedBySection = new Map();
  examples.forEach((e, i) => {
    const actual = rendered[i];
    const known = gfm ? KNOWN_GFM_DIFFERENCES.get(e.number) : undefined;
    if (actual === e.html || normalize(actual) === normalize(e.html)) {
      passed++;
      if (known) {
        console.log(`PASS example ${e.number}, listed as a known difference (${known})`);
        unexpected++;
      }
      return;
    }
    if (known) {
      if (verbose) console.log(`known difference ${e.number}: ${known}`);
      return;
    }
    unexpected++;
    failedBySection.set(e.section, (failedBySection.get(e.section) || 0) + 1);
    console.log(`FAIL example ${e.number} (${e.section})`);
    if (verbose) {
      console.log('--- markdown\n' + JSON.stringify(e.markdown));
      console.log('--- expected\n' + e.html + '--- actual\n' + actual);
    }
  });
  if (failedBySection.size > 0) {
    console.log('failures by section:');
    for (const [section, n] of failedBySection) console.log(`  ${section}: ${n}`);
  }
  if (gfm) {
    console.log(`conformance (gfm): ${passed}/${examples.length} examples pass` +
      ` (${KNOWN_GFM_DIFFERENCES.size} known differences, listed in test/conformance/gfm_known.js)`);
    const formatted = checkGfmFormatting(examples);
    process.exit(unexpected === 0 && formatted && examples.length === all.length ? 0 : 1);
  }
  console.log(`conformance: ${passed}/${examples.length} examples pass`);
  process.exit(passed === all.length ? 0 : 1);
}

main();
