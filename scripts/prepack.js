#!/usr/bin/env node
'use strict';
// Runs before `npm pack` and `npm publish`: builds the addon (a release
// build, without the tests) and puts it into prebuilds/<platform>-<arch>/,
// which the package carries so that installing it needs no compiler. Only
// the platform it runs on gets a binary; on others the install builds from
// source.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.join(__dirname, '..');
const dir = path.join(root, 'build-prebuild');
const r = spawnSync(process.execPath, [path.join(__dirname, 'build.js'), '--dir', dir], { stdio: 'inherit', cwd: root });
if (r.status !== 0) process.exit(r.status || 1);
const target = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`);
fs.mkdirSync(target, { recursive: true });
fs.copyFileSync(path.join(dir, 'tidymark.node'), path.join(target, 'tidymark.node'));
console.log(`tidymark: prebuilt addon for ${process.platform}-${process.arch} in ${path.relative(root, target)}`);
