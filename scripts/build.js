#!/usr/bin/env node
'use strict';
// Configures and builds the addon (and, with --tests, the native tests) with
// CMake. Node-API headers come from the node-api-headers package, so nothing
// is downloaded at build time.
//
//   node scripts/build.js [--tests] [--bench] [--dir DIR] [--debug]
//                         [--sanitize address,undefined] [-- extra cmake args]
const { spawnSync } = require('child_process');
const path = require('path');
const os = require('os');

const root = path.join(__dirname, '..');
const args = process.argv.slice(2);
const flag = (name) => args.includes(name);
const value = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const extra = args.includes('--') ? args.slice(args.indexOf('--') + 1) : [];

function run(cmd, cmdArgs) {
  const r = spawnSync(cmd, cmdArgs, { stdio: 'inherit', cwd: root });
  if (r.error) {
    console.error(`tidymark build: cannot run ${cmd}: ${r.error.message}` +
      (r.error.code === 'ENOENT' ? ' (install CMake and a C++17 compiler)' : ''));
    process.exit(1);
  }
  if (r.status !== 0) process.exit(r.status || 1);
}

let napiInclude;
try {
  napiInclude = require('node-api-headers').include_dir;
} catch (e) {
  console.error('tidymark build: the node-api-headers package is missing; run npm install');
  process.exit(1);
}

const dir = path.resolve(root, value('--dir', 'build'));
const config = [
  '-S', root, '-B', dir,
  `-DCMAKE_BUILD_TYPE=${flag('--debug') ? 'Debug' : 'Release'}`,
  `-DNAPI_INCLUDE_DIR=${napiInclude}`,
  `-DTIDYMARK_TESTS=${flag('--tests') ? 'ON' : 'OFF'}`,
  `-DTIDYMARK_BENCH=${flag('--bench') ? 'ON' : 'OFF'}`,
  `-DTIDYMARK_SANITIZE=${value('--sanitize', '')}`,
  ...extra,
];
run('cmake', config);
run('cmake', ['--build', dir, '--parallel', String(Math.max(1, os.cpus().length))]);
