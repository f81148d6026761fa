#!/usr/bin/env node
'use strict';
// Builds the libFuzzer targets (clang, AddressSanitizer and UBSan) if needed,
// replays the inputs that once failed, then fuzzes every target for the given
// number of seconds and prints one line per target:
//
//   fuzz: <target> N runs, 0 failures
//
//   node test/fuzz/run.js [SECONDS] [--workers N] [--target NAME]
//                         [--build-dir DIR] [--max-len BYTES] [--keep-going]
//                         [-- LIBFUZZER_FLAGS...]
//
// Exits 1 when an input fails, 2 when the targets cannot be built or run.
// A worker stops at its first failure. With --keep-going each target runs in
// libFuzzer's fork mode instead, which carries on past failures and keeps
// every failing input, for collecting several distinct failures in one run.
//
// Every test/fuzz/*.cpp is a target. Seeds are the CommonMark examples (from
// the commonmark-spec package) and the files in test/fuzz/seeds/. The growing corpus lives in the build folder,
// out of git. A failure is minimised and its input printed; keep it so that
// every later run (and npm test) replays it: a format_fuzz input becomes a
// case of test/cases/fuzz_found.txt (node test/fuzz/keep.js FILE NAME),
// another target's goes to test/fuzz/found/<target>-<name>. Every case of
// the regression store (test/cases/*.txt, "same meaning") is replayed
// through format_fuzz as well.
// test/fuzz/triage.js shrinks format_fuzz failures through the addon and
// tells parser faults from formatter ones; test/fuzz/parser_diff.js compares
// the parser with commonmark.js directly.
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const { readArgs } = require('../support/args');
const { allCases } = require('../support/case_file');
const { optionBytes } = require('./options');

const root = path.join(__dirname, '..', '..');
const allArgs = process.argv.slice(2);
// Arguments after "--" go to libFuzzer as they are (e.g. -only_ascii=1).
const dashDash = allArgs.indexOf('--');
const fuzzerExtra = dashDash >= 0 ? allArgs.slice(dashDash + 1) : [];
const { args, value, positional } = readArgs(dashDash >= 0 ? allArgs.slice(0, dashDash) : allArgs);
const seconds = Number(positional[0] || 60);
const workers = Math.max(1, Number(value('--workers', 1)));
const buildDir = path.resolve(root, value('--build-dir', 'build-fuzz'));
const maxLen = Number(value('--max-len', 16384));
const onlyTarget = value('--target', null);
const keepGoing = args.includes('--keep-going');
// At most this many failing inputs of a --keep-going run are minimised.
const kMaxMinimized = 8;
// Every test/fuzz/*.cpp is a target (CMake builds each one).
const targets = fs.readdirSync(__dirname).filter((f) => f.endsWith('.cpp')).map((f) => f.slice(0, -4)).sort()
  .filter((t) => !onlyTarget || t === onlyTarget);

// Per-input limits: a hang or a blow-up of memory is a failure too.
const kTimeoutSeconds = 10;
const kRssLimitMb = 2048;
const kMinimizeSeconds = 20;
// The exit code when the targets cannot be built or run at all, apart from
// 1 for failing inputs: CI lets finds pass but not a fuzzer that never ran.
const kExitBroken = 2;

// format_fuzz reads its options from the first two bytes (wrap and list words
// from the first, width from the second); seeds get a spread of them.
const kFormatOptionPrefixes = [
  [0, 5], [1, 5], [2, 5], [0, 3], [2, 0], [6, 4], [1, 1], [3, 2],
];

function run(cmd, cmdArgs, opts = {}) {
  const r = spawnSync(cmd, cmdArgs, { stdio: 'inherit', cwd: root, ...opts });
  if (r.error) throw new Error(`cannot run ${cmd}: ${r.error.message}`);
  return r.status;
}

function build() {
  if (!fs.existsSync(path.join(buildDir, 'CMakeCache.txt'))) {
    // The core is built with the fuzzer's coverage instrumentation too, or
    // libFuzzer would see only the few lines of the target itself.
    const status = run('cmake', [
      '-S', root, '-B', buildDir,
      '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
      '-DTIDYMARK_FUZZ=ON', '-DTIDYMARK_ADDON=OFF',
      '-DTIDYMARK_SANITIZE=address,undefined,fuzzer-no-link',
    ], { env: { ...process.env, CC: 'clang', CXX: 'clang++' } });
    if (status !== 0) process.exit(kExitBroken);
  }
  const status = run('cmake', ['--build', buildDir, '--parallel', '8', '--target', ...targets]);
  if (status !== 0) {
    console.error('fuzz: the fuzz targets did not build');
    process.exit(kExitBroken);
  }
}

function specExamples() {
  // The package keeps tabs as "→" in its examples.
  return require('commonmark-spec').tests.map((t) => t.markdown.replace(/→/g, '\t'));
}

function writeSeeds(target) {
  const dir = path.join(buildDir, 'seeds', target);
  fs.mkdirSync(dir, { recursive: true });
  const docs = specExamples().map((md) => Buffer.from(md, 'utf8'));
  const ownDir = path.join(__dirname, 'seeds');
  if (fs.existsSync(ownDir)) {
    for (const f of fs.readdirSync(ownDir).sort()) docs.push(fs.readFileSync(path.join(ownDir, f)));
  }
  docs.forEach((doc, i) => {
    let bytes = doc;
    if (target === 'format_fuzz') {
      bytes = Buffer.concat([Buffer.from(kFormatOptionPrefixes[i % kFormatOptionPrefixes.length]), doc]);
    }
    fs.writeFileSync(path.join(dir, `seed-${String(i).padStart(4, '0')}`), bytes);
  });
  return dir;
}

function foundInputs(target) {
  const dir = path.join(__dirname, 'found');
  const files = fs.existsSync(dir)
    ? fs.readdirSync(dir).filter((f) => f.startsWith(`${target}-`)).sort().map((f) => path.join(dir, f))
    : [];
  if (target !== 'format_fuzz') return files;
  // The regression store's cases, written as fuzz inputs: the two option
  // bytes that choose the case's options, then its input.
  const replayDir = path.join(buildDir, 'replay', target);
  fs.rmSync(replayDir, { recursive: true, force: true });
  fs.mkdirSync(replayDir, { recursive: true });
  allCases().filter((c) => c.sameMeaning).forEach((c, i) => {
    const file = path.join(replayDir, `case-${String(i).padStart(4, '0')}`);
    fs.writeFileSync(file, Buffer.concat([Buffer.from(optionBytes(c.options)), c.input]));
    files.push(file);
  });
  return files;
}

function replayFiles(bin, files) {
  return spawnSync(bin, [`-timeout=${kTimeoutSeconds}`, `-rss_limit_mb=${kRssLimitMb}`, ...files],
    { encoding: 'utf8', maxBuffer: 1 << 28 });
}

// Replays the found inputs in one run; when that fails (libFuzzer stops at
// the first failure), replays each alone to name every one that fails, and
// returns how many do.
function replay(target, bin) {
  const files = foundInputs(target);
  if (!files.length) return 0;
  if (replayFiles(bin, files).status === 0) return 0;
  let failing = 0;
  for (const file of files) {
    const r = replayFiles(bin, [file]);
    if (r.status === 0) continue;
    failing++;
    const what = r.stderr.split('\n').find((l) => /^(parse_fuzz|format_fuzz|glob_fuzz):|ERROR:|runtime error/.test(l));
    console.log(`fuzz: ${target}: found input ${path.basename(file)} fails again: ${what || 'see below'}`);
    if (!what) console.log(tail(r.stderr, 30));
  }
  return failing;
}

function tail(text, lines) {
  return text.split('\n').slice(-lines).join('\n');
}

function artifactDir(target) {
  const artifacts = path.join(buildDir, 'artifacts', target) + path.sep;
  fs.mkdirSync(artifacts, { recursive: true });
  return artifacts;
}

function fuzzFlags(target, i) {
  return [
    `-max_total_time=${seconds}`, `-timeout=${kTimeoutSeconds}`, `-rss_limit_mb=${kRssLimitMb}`,
    `-max_len=${maxLen}`, `-dict=${path.join(__dirname, 'markdown.dict')}`,
    `-artifact_prefix=${artifactDir(target)}`, '-print_final_stats=1', `-seed=${Date.now() % 1e9 + i}`,
    ...fuzzerExtra,
  ];
}

function openLog(name) {
  const logFile = path.join(buildDir, 'logs', `${name}.log`);
  fs.mkdirSync(path.dirname(logFile), { recursive: true });
  return { logFile, log: fs.openSync(logFile, 'w') };
}

function forkRun(target, bin, corpus, seeds) {
  const started = Date.now();
  const { logFile, log } = openLog(`${target}-fork`);
  const child = spawn(bin, [
    ...fuzzFlags(target, 0), `-fork=${workers}`, '-ignore_crashes=1', '-ignore_timeouts=1', '-ignore_ooms=1',
    corpus, seeds,
  ], { stdio: ['ignore', log, log] });
  return new Promise((resolve) => {
    child.on('exit', () => {
      fs.closeSync(log);
      const text = fs.readFileSync(logFile, 'utf8');
      const stats = [...text.matchAll(/^#(\d+):.*oom\/timeout\/crash: (\d+)\/(\d+)\/(\d+)/gm)].pop();
      const dir = artifactDir(target);
      const found = fs.readdirSync(dir)
        .filter((f) => !f.endsWith('.min') && fs.statSync(path.join(dir, f)).mtimeMs >= started)
        .map((f) => path.join(dir, f));
      const failures = stats ? Number(stats[2]) + Number(stats[3]) + Number(stats[4]) : found.length;
      resolve({ runs: stats ? Number(stats[1]) : 0, failures, found, logFile });
    });
  });
}

function fuzzWorker(target, bin, corpus, seeds, i) {
  const { logFile, log } = openLog(`${target}-${i}`);
  const child = spawn(bin, [...fuzzFlags(target, i), corpus, seeds], { stdio: ['ignore', log, log] });
  return new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      fs.closeSync(log);
      const text = fs.readFileSync(logFile, 'utf8');
      const m = /stat::number_of_executed_units:\s*(\d+)/.exec(text) || /Done (\d+) runs/.exec(text);
      const artifact = /Test unit written to (\S+)/.exec(text);
      resolve({ runs: m ? Number(m[1]) : 0, ok: code === 0 && !signal, text, logFile,
        artifact: artifact ? artifact[1] : null });
    });
  });
}

function minimize(bin, artifact) {
  const out = `${artifact}.min`;
  spawnSync(bin, ['-minimize_crash=1', `-max_total_time=${kMinimizeSeconds}`, `-timeout=${kTimeoutSeconds}`,
    `-exact_artifact_path=${out}`, artifact], { stdio: 'ignore' });
  return fs.existsSync(out) ? out : artifact;
}

// Shows bytes as a JSON string with everything outside printable ASCII
// escaped, so that a byte order mark or a form feed is visible.
function visible(bytes) {
  return JSON.stringify(bytes.toString('utf8'))
    .replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
}

function describe(file, target) {
  const bytes = fs.readFileSync(file);
  if (target === 'format_fuzz' && bytes.length >= 2) {
    return `${file}: option bytes ${bytes.subarray(0, 2).toString('hex')}, document ${visible(bytes.subarray(2))}`;
  }
  return `${file}: ${visible(bytes)}`;
}

async function main() {
  build();
  let failures = 0;
  const jobs = targets.map(async (target) => {
    const bin = path.join(buildDir, target);
    const replayFailures = replay(target, bin);
    const replayNote = replayFailures ? `; ${replayFailures} found input${replayFailures > 1 ? 's fail' : ' fails'} again` : '';
    const seeds = writeSeeds(target);
    const corpus = path.join(buildDir, 'corpus', target);
    fs.mkdirSync(corpus, { recursive: true });
    if (keepGoing) {
      const r = await forkRun(target, bin, corpus, seeds);
      const lines = [`fuzz: ${target} ${r.runs} runs, ${r.failures + replayFailures} failures` +
        ` (fork mode, ${workers} job${workers > 1 ? 's' : ''} x ${seconds} s${replayNote})`];
      for (const file of r.found.slice(0, kMaxMinimized)) lines.push(`  input: ${describe(minimize(bin, file), target)}`);
      if (r.found.length > kMaxMinimized) lines.push(`  ... and ${r.found.length - kMaxMinimized} more inputs`);
      lines.push(`  log: ${r.logFile}`);
      failures += r.failures + replayFailures;
      return lines.join('\n');
    }
    const results = await Promise.all(
      Array.from({ length: workers }, (_, i) => fuzzWorker(target, bin, corpus, seeds, i)));
    const runs = results.reduce((n, r) => n + r.runs, 0);
    const failed = results.filter((r) => !r.ok);
    const lines = [`fuzz: ${target} ${runs} runs, ${failed.length + replayFailures} failures` +
      ` (${workers} worker${workers > 1 ? 's' : ''} x ${seconds} s${replayNote})`];
    for (const r of failed) {
      const error = r.text.split('\n').filter((l) => /ERROR|SUMMARY|parse_fuzz:|format_fuzz:|runtime error/.test(l));
      lines.push(`  ${error.slice(0, 4).join('\n  ')}`);
      if (r.artifact) lines.push(`  input: ${describe(minimize(bin, r.artifact), target)}`);
      lines.push(`  log: ${r.logFile}`);
    }
    failures += failed.length + replayFailures;
    return lines.join('\n');
  });
  for (const text of await Promise.all(jobs)) console.log(text);
  process.exit(failures ? 1 : 0);
}

main().catch((e) => {
  console.error(`fuzz: ${e.message}`);
  process.exit(kExitBroken);
});
