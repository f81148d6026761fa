#!/usr/bin/env node
'use strict';
// The package's install step: uses the prebuilt addon of this platform when
// the package carries one and it loads here, and builds from source
// otherwise (CMake and a C++17 compiler). Says which it did. Node-API is
// ABI-stable, so one binary per platform serves every Node.js from 20 on.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.join(__dirname, '..');
const prebuilt = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`, 'tidymark.node');

/** Returns why the prebuilt addon does not load here, or null when it does. */
function prebuiltProblem() {
  if (!fs.existsSync(prebuilt)) return 'the package has no prebuilt addon for this platform';
  try {
    const addon = require(prebuilt);
    if (addon.formatMarkdown('Some _text_\n') !== 'Some *text*\n') return 'the prebuilt addon formats wrongly';
    return null;
  } catch (e) {
    return `the prebuilt addon does not load: ${String(e.message).split('\n')[0]}`;
  }
}

const problem = prebuiltProblem();
if (problem === null) {
  console.log(`tidymark: using the prebuilt addon for ${process.platform}-${process.arch} (no compiler needed)`);
  process.exit(0);
}
console.log(`tidymark: ${problem}; building it from source`);
const r = spawnSync(process.execPath, [path.join(__dirname, 'build.js')], { stdio: 'inherit', cwd: root });
if (r.status !== 0) process.exit(r.status || 1);
console.log('tidymark: built the addon from source');
