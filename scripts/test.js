#!/usr/bin/env node
'use strict';
// Runs every suite: the native GoogleTest suite through ctest, then the
// JavaScript suites with node's test runner.
const { spawnSync } = require('child_process');
const path = require('path');
const fs = require('fs');

const root = path.join(__dirname, '..');
const step = (cmd, args, opts = {}) => {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd: root, ...opts });
  if (r.error) { console.error(`npm test: cannot run ${cmd}: ${r.error.message}`); process.exit(1); }
  return r.status;
};

let failed = 0;
if (step(process.execPath, [path.join(__dirname, 'build.js'), '--tests']) !== 0) process.exit(1);
failed |= step('ctest', ['--test-dir', 'build', '--output-on-failure', '-j', '8']) !== 0;
const jsDir = path.join(root, 'test', 'js');
const jsFiles = fs.existsSync(jsDir)
  ? fs.readdirSync(jsDir).filter((f) => f.endsWith('.test.js')).sort().map((f) => path.join('test', 'js', f))
  : [];
if (jsFiles.length) failed |= step(process.execPath, ['--test', ...jsFiles]) !== 0;
process.exit(failed ? 1 : 0);
