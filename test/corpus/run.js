#!/usr/bin/env node
'use strict';
// The corpus check: formats every .md file under DIR with the default
// options and with wrap "always", and checks for each that the output means
// what the input meant and is a fixed point. Prints
//
//   corpus: N files, N same meaning, N fixed points, 0 crashes
//
// and the first failures with a short diff; exits non-zero on any failure.
//
//   node test/corpus/run.js [DIR] [--show K] [--flavor gfm]
//
// With --flavor gfm the files are formatted in GitHub Flavored Markdown
// (default options, wrap "always" at widths 80 and 30, wrap "never") and
// judged by GitHub's renderer, cmark-gfm (test/support/same-meaning-gfm.js);
// the line then begins "corpus (gfm):". Without cmark-gfm the run is
// skipped.
//
// DIR defaults to ../shared/corpus/public beside the repository.
// TIDYMARK_BINARY may point at another build of the module.
const fs = require('fs');
const path = require('path');
const { sameMeaning } = require('../support/same-meaning');

const root = path.join(__dirname, '..', '..');
const { readArgs } = require('../support/args');
const { args, value, positional } = readArgs();
const dir = path.resolve(positional[0] || path.join(root, '..', 'shared', 'corpus', 'public'));
const show = Number(value('--show', 5));
const gfm = String(value('--flavor', 'commonmark')).toLowerCase() === 'gfm';
const { sameMeaningGfm, judgeAvailable } = require('../support/same-meaning-gfm');

const SETTINGS = gfm
  ? [
    { name: 'default options', options: { flavor: 'gfm' } },
    { name: 'wrap "always"', options: { flavor: 'gfm', wrap: 'always' } },
    { name: 'wrap "always", width 30', options: { flavor: 'gfm', wrap: 'always', width: 30 } },
    { name: 'wrap "never"', options: { flavor: 'gfm', wrap: 'never' } },
  ]
  : [
    { name: 'default options', options: undefined },
    { name: 'wrap "always"', options: { wrap: 'always' } },
  ];

const tidymark = require(path.join(root, 'lib'));

function markdownFiles(top) {
  const out = [];
  const walk = (d) => {
    for (const entry of fs.readdirSync(d, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const p = path.join(d, entry.name);
      if (entry.isDirectory()) walk(p);
      else if (entry.isFile() && entry.name.endsWith('.md')) out.push(p);
    }
  };
  walk(top);
  return out;
}

/** Returns a short line diff of the first lines where `a` and `b` differ. */
function shortDiff(a, b) {
  const la = a.split('\n');
  const lb = b.split('\n');
  let i = 0;
  while (i < la.length && i < lb.length && la[i] === lb[i]) i++;
  const lines = [`  @@ line ${i + 1} @@`];
  for (let k = Math.max(0, i - 1); k < i; k++) lines.push(`   ${JSON.stringify(la[k])}`);
  for (let k = i; k < Math.min(la.length, i + 3); k++) lines.push(`  -${JSON.stringify(la[k])}`);
  for (let k = i; k < Math.min(lb.length, i + 3); k++) lines.push(`  +${JSON.stringify(lb[k])}`);
  return lines.join('\n');
}

function main() {
  if (!fs.existsSync(dir)) {
    console.error(`corpus: no directory ${dir}`);
    process.exit(2);
  }
  if (gfm && !judgeAvailable()) {
    console.log('corpus (gfm): skipped, cmark-gfm is not installed');
    process.exit(0);
  }
  const files = markdownFiles(dir);
  let same = 0;
  let fixed = 0;
  let crashes = 0;
  const problems = [];
  for (const file of files) {
    const text = fs.readFileSync(file, 'utf8');
    let fileSame = true;
    let fileFixed = true;
    for (const { name, options } of SETTINGS) {
      let out;
      let again;
      try {
        out = tidymark.formatMarkdown(text, options);
        again = tidymark.formatMarkdown(out, options);
      } catch (e) {
        crashes++;
        fileSame = fileFixed = false;
        problems.push(`${file} (${name}): throws ${e.code || ''} ${e.message}`);
        break;
      }
      const meaning = gfm ? sameMeaningGfm(text, out) : sameMeaning(text, out);
      if (!meaning.same) {
        fileSame = false;
        problems.push(`${file} (${name}): meaning differs\n${meaning.diff}\n  formatting:\n${shortDiff(text, out)}`);
      }
      if (again !== out || !tidymark.checkMarkdown(out, options)) {
        fileFixed = false;
        problems.push(`${file} (${name}): not a fixed point\n${shortDiff(out, again)}`);
      }
    }
    if (fileSame) same++;
    if (fileFixed) fixed++;
  }
  console.log(`corpus${gfm ? ' (gfm)' : ''}: ${files.length} files, ${same} same meaning, ${fixed} fixed points, ${crashes} crashes`);
  for (const p of problems.slice(0, show)) console.log(`\n${p}`);
  if (problems.length > show) console.log(`\n... and ${problems.length - show} more problems`);
  process.exit(same === files.length && fixed === files.length && crashes === 0 ? 0 : 1);
}

main();
