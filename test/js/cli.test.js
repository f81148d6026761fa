'use strict';
// Runs the real `tidymark` command as a child process on temporary trees and
// checks exit codes, the lines on standard output and standard error, the
// files left behind, standard input, --diff and the usage errors.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const lib = require('../../lib');
const pkg = require('../../package.json');

const kBin = path.join(__dirname, '..', '..', 'bin', 'tidymark.js');
const kInvalidUtf8 = Buffer.from([0x48, 0xff, 0x0a]);
const kIsRoot = process.getuid !== undefined && process.getuid() === 0;
// Root may write a read-only file, so as root that case runs as "nobody".
const kNobody = 65534;
const fmt = (text, options) => lib.formatMarkdown(text, options);

/** Writes `files` ({ relative path: string or Buffer }) into a new temporary directory. */
function makeTree(files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-cli-'));
  for (const [rel, content] of Object.entries(files)) {
    const p = path.join(dir, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, content);
  }
  return dir;
}

/** Returns the environment for a child: ours with `env` over it (undefined deletes). */
function childEnvironment(env) {
  const childEnv = { ...process.env, ...env };
  // The children run in other directories: a relative binary path would miss.
  if (process.env.TIDYMARK_BINARY && env.TIDYMARK_BINARY === undefined) {
    childEnv.TIDYMARK_BINARY = path.resolve(process.env.TIDYMARK_BINARY);
  }
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete childEnv[k];
  return childEnv;
}

/** Runs the command in `cwd`; returns { code, stdout, stderr }. */
function runCli(args, { cwd, stdin, env = {}, unprivileged = false } = {}) {
  const childEnv = childEnvironment(env);
  const r = spawnSync(process.execPath, [kBin, ...args], {
    cwd,
    input: stdin === undefined ? '' : stdin,
    env: childEnv,
    encoding: 'utf8',
    maxBuffer: 1 << 28,
    ...(unprivileged && kIsRoot ? { uid: kNobody, gid: kNobody } : {}),
  });
  if (r.error) throw r.error;
  return { code: r.status, stdout: r.stdout, stderr: r.stderr };
}

/** Asserts that `text` matches `expected`: an array of whole lines, or a RegExp. */
function assertOutput(text, expected, what) {
  if (expected instanceof RegExp) {
    assert.match(text, expected, what);
  } else {
    assert.deepEqual(text === '' ? [] : text.replace(/\n$/, '').split('\n'), expected, what);
  }
}

// A stack trace shows up as lines starting with "    at ".
const kNoStack = /^(?![\s\S]*\n\s+at )/;

// Each case: the tree, the arguments, standard input, extra environment, and
// what must come out: exit code, stdout and stderr (lines or a RegExp;
// stderr defaults to nothing), and file contents afterwards (a function of
// the library, so the expectations follow the formatter).
const kCases = [
  // check
  {
    name: 'check lists the unformatted file and ends with the summary',
    files: { 'a.md': '', 'b.md': 'x' },
    args: ['check'],
    code: 1,
    stdout: ['b.md', 'checked 2 files: 1 not formatted, 0 errors'],
    after: () => ({ 'a.md': '', 'b.md': 'x' }),
  },
  {
    name: 'check of a formatted tree exits 0',
    files: { 'a.md': '', 'docs/b.md': '' },
    args: ['check'],
    code: 0,
    stdout: ['checked 2 files: 0 not formatted, 0 errors'],
  },
  {
    name: 'check uses the singular for one file and one error',
    files: { 'bad.md': kInvalidUtf8 },
    args: ['check'],
    code: 1,
    stdout: ['checked 1 file: 0 not formatted, 1 error'],
    stderr: ['error: bad.md: Failed to read: stream did not contain valid UTF-8'],
  },
  {
    name: 'an unreadable file is an error even when the rest is formatted',
    files: { 'bad.md': kInvalidUtf8, 'ok.md': '', 'x.md': 'x' },
    args: ['check', 'bad.md', 'ok.md', 'x.md'],
    code: 1,
    stdout: ['x.md', 'checked 3 files: 1 not formatted, 1 error'],
    stderr: ['error: bad.md: Failed to read: stream did not contain valid UTF-8'],
  },
  {
    name: 'results follow the order of the patterns',
    files: { 'a.md': 'x', 'b.md': 'y' },
    args: ['check', 'b.md', 'a.md'],
    code: 1,
    stdout: ['b.md', 'a.md', 'checked 2 files: 2 not formatted, 0 errors'],
  },
  {
    name: 'a pattern that finds nothing is warned about but is no failure',
    files: { 'a.md': '' },
    args: ['check', 'a.md', 'missing.md'],
    code: 0,
    stdout: ['checked 1 file: 0 not formatted, 0 errors'],
    stderr: ["warning: no Markdown files found for 'missing.md'"],
  },
  {
    name: 'the default excludes skip node_modules',
    files: { 'a.md': '', 'node_modules/pkg/x.md': 'x' },
    args: ['check'],
    code: 0,
    stdout: ['checked 1 file: 0 not formatted, 0 errors'],
  },
  {
    name: '--no-default-excludes searches node_modules too',
    files: { 'a.md': '', 'node_modules/pkg/x.md': 'x' },
    args: ['check', '--no-default-excludes'],
    code: 1,
    stdout: ['node_modules/pkg/x.md', 'checked 2 files: 1 not formatted, 0 errors'],
  },
  {
    name: '--exclude is repeatable and takes the --opt=value form',
    files: { 'a.md': '', 'drafts/x.md': 'x', 'old/y.md': 'y' },
    args: ['check', '--exclude', 'drafts', '--exclude=old'],
    code: 0,
    stdout: ['checked 1 file: 0 not formatted, 0 errors'],
  },
  {
    name: '-- ends the options, so a pattern may start with a dash',
    files: { '--odd.md': 'x' },
    args: ['check', '--', '--odd.md'],
    code: 1,
    stdout: ['--odd.md', 'checked 1 file: 1 not formatted, 0 errors'],
  },
  {
    name: '--quiet prints only errors',
    files: { 'bad.md': kInvalidUtf8, 'x.md': 'x' },
    args: ['check', '--quiet'],
    code: 1,
    stdout: [],
    stderr: ['error: bad.md: Failed to read: stream did not contain valid UTF-8'],
  },

  // format
  {
    name: 'format rewrites what is not formatted and names it',
    files: { 'a.md': '', 'b.md': 'x', 'docs/c.md': '# Title\n\n* one\n* two\n' },
    args: ['format'],
    code: 0,
    stdout: (t) => [...['b.md', 'docs/c.md'].filter((p) => fmt(t[p]) !== t[p]), 'formatted 3 files: 2 rewritten, 0 errors'],
    after: (t) => ({ 'a.md': '', 'b.md': fmt(t['b.md']), 'docs/c.md': fmt(t['docs/c.md']) }),
  },
  {
    name: 'format passes width, wrap and ordered-list on',
    files: { 'a.md': 'one two three four five six seven eight nine ten\n\n3. a\n7. b\n' },
    args: ['format', '--width', '12', '--wrap=ALWAYS', '--ordered-list', 'one'],
    code: 0,
    stdout: /^(a\.md\n)?formatted 1 file: [01] rewritten, 0 errors\n$/,
    after: (t) => ({ 'a.md': fmt(t['a.md'], { width: 12, wrap: 'always', orderedList: 'one' }) }),
  },
  {
    name: 'format reports an unreadable file and exits 1',
    files: { 'bad.md': kInvalidUtf8 },
    args: ['format'],
    code: 1,
    stdout: ['formatted 1 file: 0 rewritten, 1 error'],
    stderr: ['error: bad.md: Failed to read: stream did not contain valid UTF-8'],
    after: () => ({ 'bad.md': kInvalidUtf8 }),
  },
  {
    name: 'format reports a file it cannot write and exits 1',
    files: { 'ro.md': 'x' },
    prepare: (dir) => {
      fs.chmodSync(dir, 0o755);
      fs.chmodSync(path.join(dir, 'ro.md'), 0o444);
    },
    unprivileged: true,
    args: ['format'],
    code: 1,
    stdout: ['formatted 1 file: 0 rewritten, 1 error'],
    stderr: /^error: ro\.md: Failed to write: .+ \(os error \d+\)\n$/,
  },

  // standard input
  {
    name: 'format - writes the formatted text and nothing else',
    args: ['format', '-'],
    stdin: '# Title\n\n* one\n* two\nx',
    code: 0,
    stdout: (t, stdin) => fmt(stdin),
  },
  {
    name: 'format - takes the options',
    args: ['format', '--wrap', 'always', '--width', '10', '-'],
    stdin: 'one two three four five six\n',
    code: 0,
    stdout: (t, stdin) => fmt(stdin, { wrap: 'always', width: 10 }),
  },
  {
    name: 'format - refuses input that is not UTF-8',
    args: ['format', '-'],
    stdin: kInvalidUtf8,
    code: 1,
    stdout: [],
    stderr: ['error: <stdin>: stream did not contain valid UTF-8'],
  },
  {
    name: 'check - exits 1 for text that is not formatted',
    args: ['check', '-'],
    stdin: 'x',
    code: 1,
    stdout: ['<stdin>', 'checked 1 file: 1 not formatted, 0 errors'],
  },
  {
    name: 'check - exits 0 for formatted text',
    args: ['check', '-'],
    stdin: '',
    code: 0,
    stdout: ['checked 1 file: 0 not formatted, 0 errors'],
  },

  // --diff
  {
    name: 'check --diff prints the unified diff instead of the name',
    files: { 'a.md': 'x', 'b.md': '' },
    args: ['check', '--diff'],
    code: 1,
    stdout: ['--- a.md', '+++ a.md', '@@ -1 +1 @@', '-x', '\\ No newline at end of file', '+x',
      'checked 2 files: 1 not formatted, 0 errors'],
  },
  {
    name: 'check --diff works on standard input',
    args: ['check', '--diff', '-'],
    stdin: 'x',
    code: 1,
    stdout: ['--- <stdin>', '+++ <stdin>', '@@ -1 +1 @@', '-x', '\\ No newline at end of file', '+x',
      'checked 1 file: 1 not formatted, 0 errors'],
  },
  {
    name: 'check --diff --quiet still prints the diff it was asked for',
    files: { 'a.md': 'x' },
    args: ['check', '--diff', '--quiet'],
    code: 1,
    stdout: ['--- a.md', '+++ a.md', '@@ -1 +1 @@', '-x', '\\ No newline at end of file', '+x'],
  },
  {
    name: 'colours appear only on a terminal: none through a pipe',
    files: { 'a.md': 'x' },
    args: ['check', '--diff'],
    env: { NO_COLOR: undefined, FORCE_COLOR: '1' },
    code: 1,
    stdout: /^(?![\s\S]*\x1b\[)/,
  },

  // help and version
  {
    name: '--version prints the package version',
    args: ['--version'],
    code: 0,
    stdout: [`tidymark ${pkg.version}`],
  },
  {
    name: '--help wins over a command and does not run it',
    files: { 'a.md': 'x' },
    args: ['format', '--help'],
    code: 0,
    stdout: /^Usage: tidymark format/,
    after: () => ({ 'a.md': 'x' }),
  },

  // a failure of the tool itself
  {
    name: 'a missing native module is exit 2 with a message and no stack',
    args: ['check'],
    env: { TIDYMARK_BINARY: path.join(os.tmpdir(), 'no-such-dir', 'tidymark.node') },
    code: 2,
    stdout: [],
    stderr: /^tidymark: cannot load the native module: .*no-such-dir.*\n$/,
  },
];

for (const c of kCases) {
  test(c.name, { skip: c.skip }, () => {
    const dir = makeTree(c.files);
    try {
      if (c.prepare) c.prepare(dir);
      const r = runCli(c.args, { cwd: dir, stdin: c.stdin, env: c.env, unprivileged: c.unprivileged });
      const texts = Object.fromEntries(Object.entries(c.files || {}).map(([k, v]) => [k, v.toString()]));
      const stdin = c.stdin === undefined ? '' : c.stdin.toString();
      const stdout = typeof c.stdout === 'function' ? c.stdout(texts, stdin) : c.stdout;
      if (typeof stdout === 'string') assert.equal(r.stdout, stdout, 'stdout');
      else assertOutput(r.stdout, stdout, 'stdout');
      assertOutput(r.stderr, c.stderr || [], 'stderr');
      assert.equal(r.code, c.code, `exit code (stderr: ${r.stderr})`);
      if (c.after) {
        for (const [rel, content] of Object.entries(c.after(texts))) {
          const bytes = Buffer.isBuffer(content) ? content : Buffer.from(content, 'utf8');
          assert.equal(fs.readFileSync(path.join(dir, rel)).toString('latin1'), bytes.toString('latin1'), rel);
        }
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

// Usage errors: exit 2, nothing on stdout, and a message on stderr that names
// the accepted words; never a stack trace.
const kUsageErrors = [
  [[], /no command given; the commands are format and check/],
  [['fromat'], /unknown command 'fromat'; the commands are format and check \(did you mean format\?\)/],
  [['check', '--widht', '3'], /unknown option '--widht' \(did you mean --width\?\); the options are --width, --wrap, --ordered-list, --exclude, --no-default-excludes, --diff, --quiet, --help and --version/],
  [['check', '-x'], /unknown option '-x'/],
  [['check', '--wrap', 'sometimes'], /--wrap takes always, never or preserve, not 'sometimes'/],
  [['check', '--wrap=alwys'], /--wrap takes always, never or preserve, not 'alwys' \(did you mean always\?\)/],
  [['check', '--wrap= always'], /--wrap takes always, never or preserve/],
  [['check', '--ordered-list', 'two'], /--ordered-list takes ascending or one, not 'two'/],
  [['check', '--width', 'abc'], /--width takes a whole number/],
  [['check', '--width', '-1'], /--width takes a whole number/],
  [['check', '--width', '1.5'], /--width takes a whole number/],
  [['check', '--width=4294967296'], /--width takes a whole number of columns from 0 to 4294967295/],
  [['check', '--width'], /--width needs a value/],
  [['check', '--quiet=yes'], /--quiet takes no value/],
  [['format', '--diff'], /--diff goes with check/],
  [['check', '-', 'a.md'], /the pattern '-' \(standard input\) cannot be combined with other patterns/],
  [['check', '--exclude', 'docs/drafts'], /--exclude takes a single file or directory name, not the path 'docs\/drafts'/],
  [['check', '--exclude='], /--exclude takes a file or directory name/],
];

test('usage errors exit 2 and name the accepted words', () => {
  const dir = makeTree({ 'a.md': 'x' });
  try {
    for (const [args, message] of kUsageErrors) {
      const r = runCli(args, { cwd: dir });
      const what = `tidymark ${args.join(' ')}`;
      assert.equal(r.code, 2, what);
      assert.equal(r.stdout, '', what);
      assert.match(r.stderr, new RegExp(`^tidymark: ${message.source}`), what);
      assert.match(r.stderr, /Run 'tidymark --help' for the usage\.\n$/, what);
      assert.match(r.stderr, kNoStack, what);
    }
    assert.equal(fs.readFileSync(path.join(dir, 'a.md'), 'utf8'), 'x', 'a usage error touches no file');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('--help names every option the command accepts', () => {
  const r = runCli(['--help']);
  assert.equal(r.code, 0);
  for (const word of ['format', 'check', '--width', '--wrap', 'always', 'never', 'preserve', '--ordered-list',
    'ascending', 'one', '--exclude', '--no-default-excludes', '--diff', '--quiet', '--help', '--version']) {
    assert.ok(r.stdout.includes(word), `help mentions ${word}`);
  }
});

test('the diff of check --diff applies with patch and gives the formatted file', { skip: !hasCommand('patch') && 'patch is not installed' }, () => {
  const text = 'Title\n=====\n\nSome *text*\nover two lines.\n\n* one\n* two\n\n\n    code\n\n1) a\n2) b\nend';
  const dir = makeTree({ 'docs/a.md': text, 'docs/b.md': text.replace('Title', 'Other') });
  try {
    const r = runCli(['check', '--diff', 'docs'], { cwd: dir });
    assert.equal(r.code, fmt(text) === text ? 0 : 1, r.stderr);
    const diff = r.stdout.slice(0, r.stdout.lastIndexOf('checked '));
    const p = spawnSync('patch', ['-s', '-p0'], { cwd: dir, input: diff, encoding: 'utf8' });
    assert.equal(p.status, 0, p.stderr + p.stdout);
    for (const rel of ['docs/a.md', 'docs/b.md']) {
      const before = rel === 'docs/a.md' ? text : text.replace('Title', 'Other');
      assert.equal(fs.readFileSync(path.join(dir, rel), 'utf8'), fmt(before), rel);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a large standard input comes out whole through a pipe', () => {
  const text = '# Heading\n\nSome *text* that goes on.\n\n* item\n* item\n\n'.repeat(20000);
  const r = runCli(['format', '-'], { stdin: text });
  assert.equal(r.code, 0, r.stderr);
  assert.equal(r.stdout, fmt(text));
});

test('a reader that closes the pipe early causes no error message', { skip: !hasCommand('head') && 'head is not installed' }, () => {
  const text = 'x\n'.repeat(200000);
  const r = spawnSync('sh', ['-c', `"${process.execPath}" "${kBin}" format - | head -c 1 >/dev/null`], { input: text, encoding: 'utf8' });
  assert.equal(r.stderr, '');
});

/** Returns whether a command is on the PATH. */
function hasCommand(name) {
  return spawnSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' }).status === 0;
}

// Colours need a terminal; `script` gives the command one.
const kColorCases = [
  { name: 'a terminal gets colours', env: {}, colored: true },
  { name: 'NO_COLOR turns them off', env: { NO_COLOR: '1' }, colored: false },
  { name: 'an empty NO_COLOR turns them off too', env: { NO_COLOR: '' }, colored: false },
];

for (const c of kColorCases) {
  test(`check --diff on a terminal: ${c.name}`, { skip: !hasCommand('script') && 'script is not installed' }, () => {
    const dir = makeTree({ 'a.md': 'x' });
    try {
      const env = childEnvironment({ NO_COLOR: undefined, ...c.env });
      const command = `"${process.execPath}" "${kBin}" check --diff`;
      const r = spawnSync('script', ['-qefc', command, '/dev/null'], { cwd: dir, env, encoding: 'utf8', input: '' });
      assert.equal(r.status, 1, r.stdout + r.stderr);
      assert.match(r.stdout, /a\.md/);
      assert.equal(/\x1b\[3[12]m/.test(r.stdout), c.colored, JSON.stringify(r.stdout));
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}
