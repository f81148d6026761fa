#!/usr/bin/env node
'use strict';
// Formats one corpus with tidymark and with the formatters people already
// use, side by side: MB/s, how much faster tidymark is, and for how many
// files each tool changes what the document means (the same check as the
// corpus run, test/support/same-meaning.js).
//
//   npm run bench:peers [-- DIR] [--runs N] [--tools tidymark,prettier,...]
//
// The JavaScript and Wasm peers run in this process, file by file, taking
// their passes over the corpus in turn (median pass of each). Debian's
// `cmark -t commonmark` runs on one large concatenation of the corpus, so
// that process start does not count, in turns with tidymark on the same
// text.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { sameMeaning } = require('../test/support/same-meaning');

const kDefaultCorpus = path.join(__dirname, '..', '..', 'shared', 'corpus', 'public');
const kDefaultRuns = 5;
// A tool whose pass takes longer than this is timed once: the slowest peers
// need minutes per pass, and their spread between passes is small anyway.
const kLongPassSeconds = 10;
// Files formatted once before timing, so that every JIT has warmed up.
const kWarmupFiles = 200;
// The bars the project sets itself against the peers.
const kBarFastestPeer = 5;
const kBarCmark = 3;
// Room for cmark's output of one corpus file.
const kMaxOutputBytes = 1 << 30;
const kAllTools = ['tidymark', 'prettier', 'remark', 'dprint', 'cmark'];

/** Returns the options of the command line. */
function parseCommandLine(argv) {
  const opts = { dir: kDefaultCorpus, runs: kDefaultRuns, tools: kAllTools };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--runs') opts.runs = Math.max(1, Number(argv[++i]) || 1);
    else if (a === '--tools') opts.tools = argv[++i].split(',');
    else if (a.startsWith('-')) throw new Error(`unknown option ${a}; use [DIR] [--runs N] [--tools a,b]`);
    else opts.dir = path.resolve(a);
  }
  for (const t of opts.tools) {
    if (!kAllTools.includes(t)) throw new Error(`unknown tool ${t}; the tools are ${kAllTools.join(', ')}`);
  }
  if (!opts.tools.includes('tidymark')) opts.tools = ['tidymark', ...opts.tools];
  return opts;
}

/** Returns the paths of the Markdown files under `dir`, in byte order. */
function findMarkdown(dir) {
  const out = [];
  const walk = (d) => {
    const entries = fs.readdirSync(d, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const e of entries) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && /\.md$/i.test(e.name)) out.push(p);
    }
  };
  walk(dir);
  return out;
}

/** Returns the corpus: { texts, bytes, skipped }; files that are not UTF-8 are skipped. */
function loadCorpus(dir) {
  const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  const texts = [];
  let bytes = 0;
  let skipped = 0;
  for (const p of findMarkdown(dir)) {
    const buf = fs.readFileSync(p);
    try {
      texts.push(decoder.decode(buf));
      bytes += buf.length;
    } catch (e) {
      skipped++;
    }
  }
  return { texts, bytes, skipped };
}

/** Returns the in-process formatters: name -> function (text) -> string or Promise. */
async function loadPeers(tools) {
  const peers = {};
  if (tools.includes('tidymark')) {
    const { formatMarkdown } = require('..');
    peers.tidymark = (text) => formatMarkdown(text);
  }
  if (tools.includes('prettier')) {
    const prettier = require('prettier');
    peers.prettier = (text) => prettier.format(text, { parser: 'markdown' });
  }
  if (tools.includes('remark')) {
    const { unified } = await import('unified');
    const remarkParse = (await import('remark-parse')).default;
    const remarkStringify = (await import('remark-stringify')).default;
    const processor = unified().use(remarkParse).use(remarkStringify).freeze();
    peers.remark = (text) => String(processor.processSync(text));
  }
  if (tools.includes('dprint')) {
    const { createFromBuffer } = require('@dprint/formatter');
    const formatter = createFromBuffer(fs.readFileSync(require('@dprint/markdown').getPath()));
    formatter.setConfig({}, {});
    peers.dprint = (text) => formatter.formatText({ filePath: 'file.md', fileText: text });
  }
  return peers;
}

/** Returns the median of the numbers. */
function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

/** Formats every text once; returns { seconds, outputs, errors }. */
async function formatAll(format, texts) {
  const outputs = new Array(texts.length);
  let errors = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < texts.length; i++) {
    try {
      let out = format(texts[i]);
      if (out instanceof Promise) out = await out;
      outputs[i] = out;
    } catch (e) {
      outputs[i] = null;
      errors++;
    }
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return { seconds, outputs, errors };
}

/**
 * Returns { meaning, frontMatter }: how many outputs do not mean what their
 * inputs mean, and how many of those already differ in the front matter
 * (which the check compares first), typically because the tool does not
 * know front matter and read it as Markdown.
 */
function countMeaningChanges(texts, outputs) {
  let meaning = 0;
  let frontMatter = 0;
  for (let i = 0; i < texts.length; i++) {
    if (outputs[i] === null) continue;
    const verdict = sameMeaning(texts[i], outputs[i]);
    if (verdict.same) continue;
    meaning++;
    if (/^ {2}(front matter|byte order mark) differs/.test(verdict.diff)) frontMatter++;
  }
  return { meaning, frontMatter };
}

/**
 * Measures the in-process tools: each is warmed up, then the tools take
 * their passes over the corpus in turn, round after round, so that a change
 * in the machine's load hits all of them alike. A tool whose pass is long
 * takes no further rounds. Returns per tool the MB/s of its median pass,
 * the meaning changes of its first pass, and its errors.
 */
async function measureAll(tools, corpus, runs, onDone) {
  const state = new Map();
  for (const [name, format] of tools) {
    await formatAll(format, corpus.texts.slice(0, kWarmupFiles));
    state.set(name, { format, seconds: [], first: null, done: false });
  }
  for (let r = 0; r < runs; r++) {
    for (const [name, st] of state) {
      if (st.done) continue;
      const pass = await formatAll(st.format, corpus.texts);
      st.seconds.push(pass.seconds);
      if (st.first === null) st.first = pass;
      if (pass.seconds > kLongPassSeconds || r === runs - 1) {
        st.done = true;
        onDone(name, corpus.bytes / 1e6 / median(st.seconds));
      }
    }
  }
  const out = new Map();
  for (const [name, st] of state) {
    out.set(name, { mbps: corpus.bytes / 1e6 / median(st.seconds), ...countMeaningChanges(corpus.texts, st.first.outputs), errors: st.first.errors });
  }
  return out;
}

/** Returns whether the `cmark` command is on the PATH. */
function hasCmark() {
  const r = spawnSync('cmark', ['--version'], { stdio: 'ignore' });
  return !r.error && r.status === 0;
}

/**
 * Measures cmark and tidymark on one concatenation of the corpus, and
 * counts cmark's meaning changes file by file.
 */
function measureCmark(corpus, runs, formatMarkdown) {
  const big = corpus.texts.join('\n');
  const bigBytes = Buffer.byteLength(big);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-peers-'));
  const bigPath = path.join(dir, 'corpus.md');
  fs.writeFileSync(bigPath, big);
  const devNull = fs.openSync(os.devNull, 'w');
  try {
    // cmark and tidymark take turns, one untimed turn each first, so that
    // a change in the machine's load hits both alike.
    const cmarkSeconds = [];
    const tidySeconds = [];
    for (let r = 0; r <= runs; r++) {
      let start = process.hrtime.bigint();
      const res = spawnSync('cmark', ['-t', 'commonmark', bigPath], { stdio: ['ignore', devNull, 'inherit'] });
      const cmarkPass = Number(process.hrtime.bigint() - start) / 1e9;
      if (res.status !== 0) throw new Error('cmark -t commonmark failed');
      start = process.hrtime.bigint();
      formatMarkdown(big);
      const tidyPass = Number(process.hrtime.bigint() - start) / 1e9;
      if (r > 0) {
        cmarkSeconds.push(cmarkPass);
        tidySeconds.push(tidyPass);
      }
    }
    let errors = 0;
    const outputs = corpus.texts.map((text) => {
      const res = spawnSync('cmark', ['-t', 'commonmark'], { input: text, encoding: 'utf8', maxBuffer: kMaxOutputBytes });
      if (res.status === 0) return res.stdout;
      errors++;
      return null;
    });
    return {
      bigBytes,
      cmark: { mbps: bigBytes / 1e6 / median(cmarkSeconds), ...countMeaningChanges(corpus.texts, outputs), errors },
      tidymarkBig: bigBytes / 1e6 / median(tidySeconds),
    };
  } finally {
    fs.closeSync(devNull);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const fixed = (x, digits = 1) => x.toFixed(digits);

async function main() {
  const opts = parseCommandLine(process.argv.slice(2));
  if (!fs.existsSync(opts.dir)) throw new Error(`no corpus at ${opts.dir}; give a directory of Markdown files`);
  const corpus = loadCorpus(opts.dir);
  if (corpus.texts.length === 0) throw new Error(`no Markdown files under ${opts.dir}`);
  console.log(`corpus: ${opts.dir}: ${corpus.texts.length} files, ${fixed(corpus.bytes / 1e6)} MB` +
    (corpus.skipped ? ` (${corpus.skipped} files not UTF-8 skipped)` : '') + `, median of up to ${opts.runs} runs`);
  const peers = await loadPeers(opts.tools);
  const inProcess = opts.tools.filter((t) => t !== 'cmark');
  console.log(`  timing ${inProcess.join(', ')} in turn...`);
  const measured = await measureAll(inProcess.map((t) => [t, peers[t]]), corpus, opts.runs,
    (name, mbps) => console.log(`  ${name}: ${fixed(mbps)} MB/s`));
  const rows = inProcess.map((name) => ({ name, ...measured.get(name) }));
  const tidy = rows[0];
  let cmarkRow = null;
  if (opts.tools.includes('cmark')) {
    if (hasCmark()) {
      process.stdout.write('  cmark -t commonmark (one concatenated file)...');
      const c = measureCmark(corpus, opts.runs, require('..').formatMarkdown);
      process.stdout.write(` ${fixed(c.cmark.mbps)} MB/s (tidymark ${fixed(c.tidymarkBig)} MB/s on the same ${fixed(c.bigBytes / 1e6)} MB)\n`);
      cmarkRow = { name: 'cmark -t commonmark', ...c.cmark, ratio: c.tidymarkBig / c.cmark.mbps, tidymarkBig: c.tidymarkBig };
    } else {
      console.log('  cmark is not installed; skipped');
    }
  }
  for (const r of rows) r.ratio = tidy.mbps / r.mbps;
  const all = cmarkRow ? [...rows, cmarkRow] : rows;

  console.log('\n| tool | MB/s | tidymark is | files whose meaning changes | of them in front matter | errors |');
  console.log('|---|---:|---:|---:|---:|---:|');
  for (const r of all) {
    const label = r === cmarkRow ? `${r.name} (one file)` : r.name;
    const ratio = r === tidy ? '—' : `${fixed(r.ratio)}× faster`;
    console.log(`| ${label} | ${fixed(r.mbps)} | ${ratio} | ${r.meaning} of ${corpus.texts.length} | ${r.frontMatter} | ${r.errors} |`);
  }

  const jsPeers = rows.filter((r) => r !== tidy);
  const verdicts = [];
  if (jsPeers.length > 0) {
    const fastest = jsPeers.reduce((a, b) => (a.mbps > b.mbps ? a : b));
    verdicts.push([`tidymark ≥ ${kBarFastestPeer}× the fastest peer (${fastest.name}): ${fixed(fastest.ratio)}×`, fastest.ratio >= kBarFastestPeer]);
  }
  if (cmarkRow) verdicts.push([`tidymark ≥ ${kBarCmark}× cmark on one file: ${fixed(cmarkRow.ratio)}×`, cmarkRow.ratio >= kBarCmark]);
  verdicts.push([`tidymark changes the meaning of no file: ${tidy.meaning}`, tidy.meaning === 0 && tidy.errors === 0]);
  console.log('');
  for (const [text, ok] of verdicts) console.log(`${ok ? 'met    ' : 'NOT MET'} ${text}`);
  console.log(`\nmeasured ${new Date().toISOString().slice(0, 10)} on ${os.cpus()[0].model}, ${os.cpus().length} cores, Node ${process.version}`);
}

main().catch((e) => {
  console.error(`bench:peers: ${e.message}`);
  process.exit(1);
});
