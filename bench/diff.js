#!/usr/bin/env node
'use strict';
// Time of the diff behind `tidymark check --diff` on one long document:
// the .md files under DIR (default ../shared/corpus/public) joined in byte
// order, again and again, up to SIZE megabytes (default 200), diffed
// against their formatted form. Formatting changes lines all through such a
// document, locally, as it does in real files. Reports the time of the
// diff alone (splitting, comparing, writing the hunks into strings), the
// time of the same document through the whole command (`check --diff`
// into /dev/null, which reads and formats it twice: once to check, once
// for the diff), and the peak memory of each. Ends with
//
//   bench:diff: SIZE MB, diff X s, check --diff Y s (check alone Z s)
//
//   node bench/diff.js [DIR] [--size MB]
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { option, positionals, defaultCorpus } = require('./native-build');

const args = process.argv.slice(2);
const dir = path.resolve(positionals(args)[0] || defaultCorpus());
const sizeBytes = Number(option(args, '--size', '200')) * 1e6;
const bin = path.join(__dirname, '..', 'bin', 'tidymark.js');

/** Returns the .md files under `root`, in byte order of their paths. */
function markdownFiles(root) {
  const out = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && e.name.endsWith('.md')) out.push(p);
    }
  };
  walk(root);
  return out.sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
}

/** Runs a child that prints JSON on its last line; returns that object. */
function runTimed(argv, options = {}) {
  const r = spawnSync('/usr/bin/time', ['-f', '%e %M', ...argv], { encoding: 'utf8', maxBuffer: 1 << 26, ...options });
  const [seconds, kb] = r.stderr.trim().split('\n').pop().split(' ').map(Number);
  return { seconds, mb: Math.round(kb / 1024), status: r.status, stdout: r.stdout };
}

const files = markdownFiles(dir);
if (files.length === 0) {
  console.error(`bench:diff: no .md files under ${dir}`);
  process.exit(1);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-bench-diff-'));
try {
  const doc = path.join(work, 'long.md');
  const fd = fs.openSync(doc, 'w');
  let written = 0;
  for (let k = 0; written < sizeBytes; k = (k + 1) % files.length) {
    const bytes = Buffer.concat([fs.readFileSync(files[k]), Buffer.from('\n\n')]);
    fs.writeSync(fd, bytes);
    written += bytes.length;
  }
  fs.closeSync(fd);
  const mb = (written / 1e6).toFixed(0);

  // The diff alone, in a child of its own so that its peak memory is its own.
  const diffOnly = `
    const fs = require('fs');
    const lib = require(${JSON.stringify(path.join(__dirname, '..', 'lib'))});
    const { writeUnifiedDiff } = require(${JSON.stringify(path.join(__dirname, '..', 'lib', 'cli', 'diff'))});
    const text = fs.readFileSync(${JSON.stringify(doc)}, 'utf8');
    const formatted = lib.formatMarkdown(text);
    const t0 = process.hrtime.bigint();
    let chars = 0, changed = 0;
    writeUnifiedDiff((s) => { chars += s.length; }, text, formatted, { oldLabel: 'a', newLabel: 'a' });
    console.log(JSON.stringify({ seconds: Number(process.hrtime.bigint() - t0) / 1e9, chars }));`;
  const alone = runTimed([process.execPath, '--max-old-space-size=16384', '-e', diffOnly]);
  if (alone.status !== 0) throw new Error(`the diff run failed: ${alone.stdout}`);
  const result = JSON.parse(alone.stdout.trim().split('\n').pop());
  const nul = fs.openSync('/dev/null', 'w');
  const command = runTimed([process.execPath, bin, 'check', '--diff', doc], { stdio: ['ignore', nul, 'pipe'] });
  const check = runTimed([process.execPath, bin, 'check', doc], { stdio: ['ignore', nul, 'pipe'] });
  fs.closeSync(nul);
  console.log(`document: ${mb} MB from ${files.length} files under ${dir}`);
  console.log(`diff alone: ${result.seconds.toFixed(2)} s, ${(result.chars / 1e6).toFixed(0)} M characters of diff, peak ${alone.mb} MB (with reading and formatting)`);
  console.log(`check --diff: ${command.seconds.toFixed(2)} s, peak ${command.mb} MB; check alone: ${check.seconds.toFixed(2)} s, peak ${check.mb} MB`);
  console.log(`bench:diff: ${mb} MB, diff ${result.seconds.toFixed(2)} s, check --diff ${command.seconds.toFixed(2)} s (check alone ${check.seconds.toFixed(2)} s)`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
