#!/usr/bin/env node
'use strict';
// The package as users get it: `npm pack` (which puts the prebuilt addon of
// this platform into it), then `npm install` of the tarball into an empty
// project with no compiler, CMake or make on PATH. The install must say it
// used the prebuilt addon, `require('tidymark')` must format, and
// `npx tidymark format` must rewrite a file. Also checks that the package
// holds no tests, benchmarks or build folders.
//
//   node test/package/run.js
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.join(__dirname, '..', '..');
// The tools a source build needs; none of them may be reachable.
const kBuildTools = /^(cmake|make|gmake|ninja|cc|c\+\+|gcc|g\+\+|clang|clang\+\+|cpp|ld|as)(-[0-9.]+)?$|^x86_64-linux-gnu-/;
// Folders that belong to the repository, not to the package.
const kNotPackaged = /^(test|bench|tools|build[^/]*|docs|\.ci)\//;

function fail(message) {
  console.error(`package: ${message}`);
  process.exit(1);
}

function run(cmd, args, options) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 1 << 26, ...options });
  if (r.error) fail(`cannot run ${cmd}: ${r.error.message}`);
  if (r.status !== 0) fail(`${cmd} ${args.join(' ')} exited ${r.status}\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-package-'));
try {
  // The prepack script's build talks on standard output before the JSON.
  const packOutput = run('npm', ['pack', '--json', '--pack-destination', work], { cwd: root });
  const packed = JSON.parse(packOutput.slice(packOutput.search(/^\[\s*\{/m)));
  const files = packed[0].files.map((f) => f.path);
  const stray = files.filter((f) => kNotPackaged.test(f));
  if (stray.length > 0) fail(`the package holds ${stray.slice(0, 5).join(', ')}`);
  const binary = `prebuilds/${process.platform}-${process.arch}/tidymark.node`;
  if (!files.includes(binary)) fail(`the package holds no ${binary}`);

  // A PATH with every program of the current one except the build tools.
  const bin = path.join(work, 'bin');
  fs.mkdirSync(bin);
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    let names;
    try {
      names = fs.readdirSync(dir);
    } catch {
      continue;
    }
    for (const name of names) {
      if (kBuildTools.test(name) || fs.existsSync(path.join(bin, name))) continue;
      fs.symlinkSync(path.join(dir, name), path.join(bin, name));
    }
  }
  const env = { ...process.env, PATH: bin };
  delete env.TIDYMARK_BINARY;
  const project = path.join(work, 'project');
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), '{"name":"try-tidymark","version":"1.0.0","private":true}\n');
  const tarball = path.join(work, packed[0].filename);
  const install = run('npm', ['install', '--foreground-scripts', '--prefer-offline', '--no-audit', '--no-fund', tarball], { cwd: project, env });
  if (!/using the prebuilt addon/.test(install)) fail(`the install did not use the prebuilt addon:\n${install}`);

  const formatted = run(process.execPath, ['-e', "process.stdout.write(require('tidymark').formatMarkdown('Some _text_\\n'))"], { cwd: project, env });
  if (formatted !== 'Some *text*\n') fail(`require('tidymark') formatted to ${JSON.stringify(formatted)}`);
  fs.writeFileSync(path.join(project, 'a.md'), 'Title\n=====\n\n* a\n');
  run('npx', ['--no-install', 'tidymark', 'format', 'a.md'], { cwd: project, env });
  const a = fs.readFileSync(path.join(project, 'a.md'), 'utf8');
  if (a !== '# Title\n\n- a\n') fail(`npx tidymark format wrote ${JSON.stringify(a)}`);
  console.log(`package: ${files.length} files, ${packed[0].size} bytes packed; installed without a compiler, require and npx tidymark format work`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
