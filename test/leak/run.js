#!/usr/bin/env node
'use strict';
// Runs test/leak/driver.js under valgrind and reports the bytes valgrind
// finds definitely lost; any loss, or valgrind failing to run, fails.
//
//   npm run leakcheck [-- --calls N]      (default 10000 calls per function)
const { spawnSync } = require('child_process');
const path = require('path');

const args = process.argv.slice(2);
const callsIndex = args.indexOf('--calls');
const calls = callsIndex >= 0 ? args[callsIndex + 1] : '10000';

const valgrindArgs = [
  '--leak-check=full',
  '--errors-for-leak-kinds=definite',
  '--error-exitcode=99',
  process.execPath,
  path.join(__dirname, 'driver.js'),
  calls,
];
console.log(`valgrind ${valgrindArgs.join(' ')}`);
const r = spawnSync('valgrind', valgrindArgs, {
  encoding: 'utf8',
  maxBuffer: 1 << 28,
  env: process.env,
});
if (r.error) {
  console.error(`leakcheck: cannot run valgrind: ${r.error.message}`);
  process.exit(2);
}
process.stdout.write(r.stdout);
const match = /definitely lost: ([\d,]+) bytes/.exec(r.stderr);
if (!match) {
  process.stderr.write(r.stderr);
  console.error('leakcheck: valgrind printed no leak summary');
  process.exit(2);
}
const lost = Number(match[1].replace(/,/g, ''));
if (lost > 0 || r.status !== 0) process.stderr.write(r.stderr);
console.log(`definitely lost: ${lost} bytes`);
process.exit(lost === 0 && r.status === 0 ? 0 : 1);
