'use strict';
// The command's configuration files, ignore files and --stdin-filepath, run
// as a child process on temporary trees (git ones where git is installed).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const kBin = path.join(__dirname, '..', '..', 'bin', 'tidymark.js');
const kHasGit = spawnSync('git', ['--version']).status === 0;

/** Writes `files` ({ relative path: text }) into a new temporary directory. */
function makeTree(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-config-'));
  for (const [rel, content] of Object.entries(files)) {
    const p = path.join(dir, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, content);
  }
  return dir;
}

function withTree(files, body) {
  const dir = makeTree(files);
  try {
    body(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function runCli(args, { cwd, stdin = '' }) {
  const env = { ...process.env };
  if (env.TIDYMARK_BINARY) env.TIDYMARK_BINARY = path.resolve(env.TIDYMARK_BINARY);
  const r = spawnSync(process.execPath, [kBin, ...args], { cwd, input: stdin, env, encoding: 'utf8' });
  return { code: r.status, stdout: r.stdout, stderr: r.stderr };
}

const read = (dir, rel) => fs.readFileSync(path.join(dir, rel), 'utf8');
const kLong = 'one two three four five six seven eight nine ten\n';

test('the nearest configuration file gives each file its options; flags override', () => {
  withTree({
    '.tidymarkrc.json': '{"wrap":"always","width":20}',
    'a.md': kLong,
    'never/.tidymarkrc.json': '{"wrap":"never"}',
    'never/b.md': 'one two\nthree four\n',
    'pkg/package.json': '{"name":"p","tidymark":{"orderedList":"one"}}',
    'pkg/c.md': '1. a\n2. b\n',
    'pkg/deeper/d.md': kLong,
  }, (dir) => {
    const r = runCli(['format'], { cwd: dir });
    assert.equal(r.code, 0, r.stderr);
    assert.equal(read(dir, 'a.md'), 'one two three four\nfive six seven eight\nnine ten\n');
    assert.equal(read(dir, 'never/b.md'), 'one two three four\n');
    assert.equal(read(dir, 'pkg/c.md'), '1. a\n1. b\n');
    // The package.json is nearer than the .tidymarkrc.json above it: no wrap.
    assert.equal(read(dir, 'pkg/deeper/d.md'), kLong);

    fs.writeFileSync(path.join(dir, 'a.md'), kLong);
    assert.equal(runCli(['check', '--wrap', 'preserve', 'a.md'], { cwd: dir }).code, 0);
    assert.equal(runCli(['check', '--no-config', 'a.md'], { cwd: dir }).code, 0);
    assert.equal(runCli(['check', 'a.md'], { cwd: dir }).code, 1);
    fs.writeFileSync(path.join(dir, 'other.json'), '{"wrap":"always","width":10}');
    const d = runCli(['check', '--diff', '--config', 'other.json', 'never'], { cwd: dir });
    assert.match(d.stdout, /^\+one two\n\+three four$/m, 'the named file wins over the nearer one');
  });
});

test('a configuration above the top of the git work tree does not count', () => {
  withTree({ '.tidymarkrc.json': '{"wrap":"always","width":20}', 'repo/.git/HEAD': '', 'repo/a.md': kLong }, (dir) => {
    assert.equal(runCli(['check'], { cwd: path.join(dir, 'repo') }).code, 0);
  });
});

test('a broken configuration is a usage error that names it, and nothing is written', () => {
  const cases = [
    ['{"wrap": ', /^tidymark: 'sub\/\.tidymarkrc\.json' is not valid JSON: /],
    ['{"wdith": 3}', /^tidymark: 'sub\/\.tidymarkrc\.json': unknown key "wdith" \(did you mean width\?\); the keys are width, wrap, orderedList, flavor and exclude\n/],
    ['{"wrap": "alwyas"}', /"wrap" takes "always", "never" or "preserve", not "alwyas" \(did you mean always\?\)/],
    ['{"width": -1}', /"width" takes a whole number from 0 to 4294967295, not -1/],
    ['{"flavor": "github"}', /"flavor" takes "commonmark" or "gfm", not "github"/],
    ['{"exclude": "drafts"}', /"exclude" takes a list of file or directory names/],
    ['[1]', /the configuration must be a JSON object/],
  ];
  for (const [config, message] of cases) {
    withTree({ 'a.md': '* x\n', 'sub/.tidymarkrc.json': config, 'sub/b.md': '* y\n' }, (dir) => {
      const r = runCli(['format'], { cwd: dir });
      assert.equal(r.code, 2, config);
      assert.match(r.stderr, message, config);
      assert.equal(read(dir, 'a.md'), '* x\n', 'no file is written');
    });
  }
  withTree({ 'package.json': '{"tidymark": {"wrap": 1}}', 'a.md': 'x\n' }, (dir) => {
    const r = runCli(['check'], { cwd: dir });
    assert.equal(r.code, 2);
    assert.match(r.stderr, /^tidymark: 'package\.json' \("tidymark"\): "wrap" takes/);
  });
});

test('exclude and flavor come from the configuration too', () => {
  withTree({
    '.tidymarkrc.json': '{"exclude":["drafts"],"flavor":"gfm"}',
    'drafts/a.md': '* x\n',
    'b.md': '| a | b |\n|---|---|\n| c | d |\n',
  }, (dir) => {
    // The table is GitHub's: only the gfm flavour pads its cells.
    const r = runCli(['check'], { cwd: dir });
    assert.equal(r.stdout, 'b.md\nchecked 1 file: 1 not formatted, 0 errors\n', r.stderr);
    const plain = runCli(['check', '--flavor', 'commonmark'], { cwd: dir });
    assert.equal(plain.stdout, 'checked 1 file: 0 not formatted, 0 errors\n', plain.stderr);
  });
});

test('git-ignored files and .tidymarkignore are skipped; a file named directly is not', { skip: !kHasGit && 'git is not installed' }, () => {
  withTree({
    '.gitignore': 'gen/\n*.out.md\n',
    '.tidymarkignore': 'drafts/\n',
    'README.md': '* x\n',
    'a.out.md': '* x\n',
    'gen/x.md': '* x\n',
    'drafts/d.md': '* x\n',
    'docs/a.md': '* x\n',
    'docs/.gitignore': 'local.md\n',
    'docs/local.md': '* x\n',
    'docs/deep/b.md': '* x\n',
    'docs/deep/c.out.md': '* x\n',
  }, (dir) => {
    assert.equal(spawnSync('git', ['init', '-q', '.'], { cwd: dir }).status, 0);
    // An ignored directory is not walked: a link in it that leads out of
    // the tree would be warned about.
    fs.symlinkSync(os.tmpdir(), path.join(dir, 'gen', 'outside'));
    const r = runCli(['check'], { cwd: dir });
    assert.equal(r.stdout, 'README.md\ndocs/a.md\ndocs/deep/b.md\nchecked 3 files: 3 not formatted, 0 errors\n');
    assert.equal(r.stderr, '');
    assert.equal(runCli(['check', 'docs'], { cwd: dir }).stdout, 'docs/a.md\ndocs/deep/b.md\nchecked 2 files: 2 not formatted, 0 errors\n');
    assert.equal(runCli(['check', '**/*.md'], { cwd: dir }).stdout, 'README.md\ndocs/a.md\ndocs/deep/b.md\nchecked 3 files: 3 not formatted, 0 errors\n');
    assert.equal(runCli(['check', 'gen/x.md'], { cwd: dir }).stdout, 'gen/x.md\nchecked 1 file: 1 not formatted, 0 errors\n');
    const all = runCli(['check', '--no-ignore'], { cwd: dir });
    assert.match(all.stdout, /checked 8 files: 8 not formatted/);
    const f = runCli(['format'], { cwd: dir });
    assert.equal(f.code, 0, f.stderr);
    assert.equal(read(dir, 'gen/x.md'), '* x\n');
    assert.equal(read(dir, 'docs/local.md'), '* x\n');
    assert.equal(read(dir, 'docs/a.md'), '- x\n');
  });
});

test('a .tidymarkignore works outside git as well', () => {
  withTree({ '.tidymarkignore': '# drafts\nold-*.md\n!old-keep.md\n', 'old-a.md': '* x\n', 'old-keep.md': '* x\n', 'new.md': '* x\n' }, (dir) => {
    assert.equal(runCli(['check'], { cwd: dir }).stdout, 'new.md\nold-keep.md\nchecked 2 files: 2 not formatted, 0 errors\n');
  });
});

test('--stdin-filepath applies the configuration and the ignore rules of that path', () => {
  withTree({ '.tidymarkrc.json': '{"wrap":"always","width":20}', '.tidymarkignore': 'skip/\n' }, (dir) => {
    const r = runCli(['format', '-', '--stdin-filepath', 'docs/new.md'], { cwd: dir, stdin: kLong });
    assert.equal(r.stdout, 'one two three four\nfive six seven eight\nnine ten\n');
    assert.equal(runCli(['format', '-'], { cwd: dir, stdin: kLong }).stdout, kLong, 'no path: no configuration');
    const ignored = runCli(['format', '-', '--stdin-filepath', 'skip/x.md'], { cwd: dir, stdin: '* x\n' });
    assert.equal(ignored.stdout, '* x\n', 'an ignored path passes the text through');
    assert.equal(runCli(['check', '-', '--stdin-filepath', 'skip/x.md'], { cwd: dir, stdin: '* x\n' }).code, 0);
    const usage = runCli(['check', '--stdin-filepath', 'x.md'], { cwd: dir });
    assert.equal(usage.code, 2);
    assert.match(usage.stderr, /--stdin-filepath goes with the pattern '-'/);
  });
});
