'use strict';
// Builds the native benchmark programs (bench/native/*.cpp) in a build folder
// of their own, so a benchmark run never disturbs the build that npm test
// uses. `--build-dir DIR` picks another folder.
const { spawnSync } = require('child_process');
const path = require('path');

const root = path.join(__dirname, '..');

/** Returns the value after `name` in `args`, or `fallback`. */
function option(args, name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}

/** Returns the arguments that are neither options nor their values. */
function positionals(args) {
  return args.filter((a, i) => !a.startsWith('--') && !(i > 0 && args[i - 1].startsWith('--')));
}

/** Builds the benchmarks and returns the folder that holds them. */
function buildBenchmarks(args) {
  const dir = path.resolve(root, option(args, '--build-dir', 'build-bench'));
  const r = spawnSync(process.execPath, [path.join(root, 'scripts', 'build.js'), '--bench', '--dir', dir],
    { cwd: root, encoding: 'utf8' });
  if (r.status !== 0) {
    process.stderr.write(r.stdout + r.stderr);
    throw new Error('building the native benchmarks failed');
  }
  return dir;
}

/** Returns the default corpus folder, ../shared/corpus/public beside the repository. */
function defaultCorpus() {
  return path.join(root, '..', 'shared', 'corpus', 'public');
}

module.exports = { buildBenchmarks, option, positionals, defaultCorpus, root };
