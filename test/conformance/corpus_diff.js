#!/usr/bin/env node
'use strict';
// Renders every Markdown file under a folder with tidymark's parser (through
// the test renderer) and with commonmark.js, and lists the files whose HTML
// differs after the conformance normalisation: a check of the parser on
// real documents, beyond the spec's examples.
//
//   node test/conformance/corpus_diff.js [DIR] [--dir BUILD_DIR] [--no-build]
//                                        [--show N]
//
// DIR defaults to ../shared/corpus/public. Prints the first lines that
// differ for up to N files (default 10) and ends with
// "corpus_diff: D of F files differ". Exits non-zero when any differ.
const { runBatch } = require('../support/batch');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const commonmark = require('commonmark');
const { normalize } = require('./normalize');

const root = path.join(__dirname, '..', '..');
const args = process.argv.slice(2);
const value = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const positional = args.filter((a, i) => !a.startsWith('--') &&
  !['--dir', '--show'].includes(args[i - 1]));
const corpus = path.resolve(positional[0] || path.join(root, '..', 'shared', 'corpus', 'public'));
const buildDir = path.resolve(root, value('--dir', process.env.TIDYMARK_BUILD_DIR || 'build'));
const show = Number(value('--show', '10'));

function markdownFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const entry of fs.readdirSync(d, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const p = path.join(d, entry.name);
      if (entry.isDirectory()) walk(p);
      else if (entry.isFile() && /\.(md|markdown)$/i.test(entry.name)) out.push(p);
    }
  };
  walk(dir);
  return out;
}

function renderAll(binary, texts) {
  const r = runBatch(binary, ['--batch'], texts);
  if (r.answers === undefined) {
    console.error(`corpus_diff: ${binary} failed (status ${r.status}, signal ${r.signal})`);
    process.exit(2);
  }
  return r.answers;
}

function main() {
  if (!fs.existsSync(corpus)) {
    console.error('corpus_diff: no folder ' + corpus);
    process.exit(2);
  }
  if (!args.includes('--no-build')) {
    const b = spawnSync(process.execPath,
      [path.join(root, 'scripts', 'build.js'), '--tests', '--dir', buildDir],
      { stdio: ['ignore', 'ignore', 'inherit'] });
    if (b.status !== 0) process.exit(2);
  }
  const files = markdownFiles(corpus);
  // commonmark.js keeps a byte order mark as text; the parser skips it.
  const texts = files.map((f) => fs.readFileSync(f, 'utf8').replace(/^\uFEFF/, ''));
  const ours = renderAll(path.join(buildDir, 'tidymark_render'), texts);
  const parser = new commonmark.Parser();
  const renderer = new commonmark.HtmlRenderer();
  let differ = 0;
  texts.forEach((text, i) => {
    const expected = renderer.render(parser.parse(text));
    if (expected === ours[i] || normalize(expected) === normalize(ours[i])) return;
    differ++;
    if (differ > show) return;
    const a = expected.split('\n');
    const b = ours[i].split('\n');
    let k = 0;
    while (k < a.length && a[k] === b[k]) k++;
    console.log(`DIFF ${path.relative(corpus, files[i])} (HTML line ${k + 1})`);
    console.log('  commonmark.js: ' + JSON.stringify(a.slice(k, k + 2).join('\n')).slice(0, 300));
    console.log('  tidymark:      ' + JSON.stringify(b.slice(k, k + 2).join('\n')).slice(0, 300));
  });
  console.log(`corpus_diff: ${differ} of ${files.length} files differ`);
  process.exit(differ === 0 ? 0 : 1);
}

main();
