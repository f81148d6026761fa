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
// Loaded instead of the native module where a case needs the library to do
// what it cannot be made to do for real (see the file).
const kFakeLibrary = path.join(__dirname, 'support', 'fake-library.js');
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

/**
 * Returns the path of bin/tidymark.js in a copy of the command (with the
 * native module) that the user "nobody" can reach, for the cases that run
 * as nobody: the clone itself may sit in a directory only its owner can
 * enter. Returns { bin, binary } or { skip: reason }; made once.
 */
let unprivilegedCopy = null;
function commandForNobody() {
  if (unprivilegedCopy !== null) return unprivilegedCopy;
  const root = path.join(__dirname, '..', '..');
  const binary = process.env.TIDYMARK_BINARY
    ? path.resolve(process.env.TIDYMARK_BINARY)
    : path.join(root, 'build', 'tidymark.node');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-nobody-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  fs.chmodSync(dir, 0o755);
  // The command's runtime dependencies come along, every one package.json
  // names: a copy that lacks one cannot start, and the cases would be
  // skipped on every machine that runs the tests as root.
  const dependencies = Object.keys(require(path.join(root, 'package.json')).dependencies || {})
    .map((name) => path.join('node_modules', name));
  for (const rel of ['bin', 'lib', 'package.json', ...dependencies]) {
    fs.cpSync(path.join(root, rel), path.join(dir, rel), { recursive: true });
  }
  fs.mkdirSync(path.join(dir, 'build'));
  fs.copyFileSync(binary, path.join(dir, 'build', 'tidymark.node'));
  const copy = { bin: path.join(dir, 'bin', 'tidymark.js'), binary: path.join(dir, 'build', 'tidymark.node') };
  const probe = spawnSync(process.execPath, [copy.bin, '--version'], {
    cwd: dir, env: childEnvironment({ TIDYMARK_BINARY: copy.binary }), uid: kNobody, gid: kNobody, encoding: 'utf8',
  });
  unprivilegedCopy = probe.status === 0
    ? copy
    : { skip: `the user nobody cannot run node from ${os.tmpdir()} (${(probe.error && probe.error.message) || probe.stderr.trim()})` };
  return unprivilegedCopy;
}

/**
 * Runs the command in `cwd`; returns { code, stdout, stderr, stdoutBytes }.
 * `stdout` may be a file descriptor to write to instead of a pipe.
 */
function runCli(args, { cwd, stdin, env = {}, unprivileged = false, stdout } = {}) {
  let bin = kBin;
  let asNobody = {};
  if (unprivileged && kIsRoot) {
    const copy = commandForNobody();
    bin = copy.bin;
    env = { ...env, TIDYMARK_BINARY: copy.binary };
    asNobody = { uid: kNobody, gid: kNobody };
  }
  const r = spawnSync(process.execPath, [bin, ...args], {
    cwd,
    input: stdin === undefined ? '' : stdin,
    env: childEnvironment(env),
    maxBuffer: 1 << 28,
    ...(stdout === undefined ? {} : { stdio: ['pipe', stdout, 'pipe'] }),
    ...asNobody,
  });
  if (r.error) throw r.error;
  const stdoutBytes = r.stdout || Buffer.alloc(0);
  return { code: r.status, stdout: stdoutBytes.toString('utf8'), stderr: r.stderr.toString('utf8'), stdoutBytes };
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
    name: 'a pattern inside a default exclusion says so and how to include it',
    files: { 'build/a.md': 'x', 'build/b.md': 'y' },
    args: ['check', 'build', 'build/*.md'],
    code: 0,
    stdout: ['checked 0 files: 0 not formatted, 0 errors'],
    stderr: [
      "warning: no Markdown files found for 'build': 'build' is one of the default exclusions (use --no-default-excludes to include it)",
      "warning: no Markdown files found for 'build/*.md': 'build' is one of the default exclusions (use --no-default-excludes to include it)",
    ],
  },
  {
    name: 'a FIFO named directly is said to be one',
    skip: !hasCommand('mkfifo') && 'mkfifo is not installed',
    prepare: (dir) => spawnSync('mkfifo', [path.join(dir, 'pipe.md')]),
    args: ['check', 'pipe.md'],
    code: 0,
    stdout: ['checked 0 files: 0 not formatted, 0 errors'],
    stderr: ["warning: no Markdown files found for 'pipe.md': it is a FIFO (named pipe), not a regular file"],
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
    name: 'format - refuses input that is not UTF-8 and passes it through unchanged',
    args: ['format', '-'],
    stdin: kInvalidUtf8,
    code: 1,
    stdout: kInvalidUtf8,
    stderr: ['error: <stdin>: stream did not contain valid UTF-8'],
  },
  {
    name: 'format - passes the input through unchanged when the library fails',
    args: ['format', '-'],
    stdin: 'fault\n',
    env: { TIDYMARK_BINARY: kFakeLibrary },
    code: 2,
    stdout: 'fault\n',
    stderr: ['error: <stdin>: the formatted text is too long'],
  },
  {
    name: 'check - reports a failure of the library in one line',
    args: ['check', '-'],
    stdin: 'fault\n',
    env: { TIDYMARK_BINARY: kFakeLibrary },
    code: 2,
    stdout: [],
    stderr: ['error: <stdin>: the formatted text is too long'],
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

  // file names with control characters: quoted wherever they are printed
  {
    name: 'check quotes names holding control characters or starting with a double quote',
    files: { 'esc\x1b[31mred.md': 'x', 'a\nb.md': 'x', 'tab\there.md': 'x', '"q".md': 'x', 'c1\u0085.md': 'x', 'plain \\ "x".md': 'x' },
    args: ['check', 'esc\x1b[31mred.md', 'a\nb.md', 'tab\there.md', '"q".md', 'c1\u0085.md', 'plain \\ "x".md'],
    code: 1,
    stdout: ['"esc\\033[31mred.md"', '"a\\nb.md"', '"tab\\there.md"', '"\\"q\\".md"', '"c1\\302\\205.md"', 'plain \\ "x".md',
      'checked 6 files: 6 not formatted, 0 errors'],
  },
  {
    name: 'format quotes the names it rewrote',
    files: { 'x\x07.md': 'x' },
    args: ['format'],
    code: 0,
    stdout: ['"x\\a.md"', 'formatted 1 file: 1 rewritten, 0 errors'],
  },
  {
    name: 'error lines and warnings quote the name too',
    files: { 'bad\n.md': kInvalidUtf8 },
    args: ['check', 'bad\n.md', 'gone\x1b.md'],
    code: 1,
    stdout: ['checked 1 file: 0 not formatted, 1 error'],
    stderr: ['warning: no Markdown files found for "gone\\033.md"',
      'error: "bad\\n.md": Failed to read: stream did not contain valid UTF-8'],
  },
  {
    name: 'check --diff quotes the name in both header lines',
    files: { 'a\nb.md': 'x' },
    args: ['check', '--diff'],
    code: 1,
    stdout: ['--- "a\\nb.md"', '+++ "a\\nb.md"', '@@ -1 +1 @@', '-x', '\\ No newline at end of file', '+x',
      'checked 1 file: 1 not formatted, 0 errors'],
  },

  // many files, and a fault after files were written
  {
    name: 'any number of files is listed and counted',
    args: ['check', 'many:300000'],
    env: { TIDYMARK_BINARY: kFakeLibrary },
    code: 1,
    stdout: (t) => [...Array.from({ length: 300000 }, (_, i) => `f${i}.md`), 'checked 300000 files: 300000 not formatted, 0 errors'],
  },
  {
    name: 'a fault after some files were rewritten still lists them',
    args: ['format', 'one.md', 'two.md', 'fault'],
    env: { TIDYMARK_BINARY: kFakeLibrary },
    code: 2,
    stdout: ['one.md', 'two.md', 'formatted 2 files: 2 rewritten, 0 errors'],
    stderr: /^tidymark: internal error: TypeError: a fault inside the library\n/,
  },

  // a file whose formatted text would not mean the same: the check counts it
  // as formatted, as checkMarkdown does, but says so; format reports it
  {
    name: 'check warns of a file that cannot be formatted safely',
    args: ['check', 'one.md', 'unsafe:two.md'],
    env: { TIDYMARK_BINARY: kFakeLibrary },
    code: 1,
    stdout: ['one.md', 'checked 2 files: 1 not formatted, 0 errors'],
    stderr: ['warning: unsafe:two.md: cannot be formatted safely: the formatted text would not mean the same, so the file is left as it is'],
  },
  {
    name: 'check --quiet prints only errors, so not that warning',
    args: ['check', '--quiet', 'unsafe:two.md'],
    env: { TIDYMARK_BINARY: kFakeLibrary },
    code: 0,
    stdout: [],
  },
  {
    name: 'format reports a file that cannot be formatted safely as an error',
    args: ['format', 'unsafe:two.md'],
    env: { TIDYMARK_BINARY: kFakeLibrary },
    code: 1,
    stdout: ['formatted 1 file: 0 rewritten, 1 error'],
    stderr: ['error: unsafe:two.md: Failed to format: the formatted text would not mean the same; the file is left as it was'],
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
  test(c.name, { skip: c.skip }, (t) => {
    if (c.unprivileged && kIsRoot && commandForNobody().skip) {
      t.skip(commandForNobody().skip);
      return;
    }
    const dir = makeTree(c.files);
    try {
      if (c.prepare) c.prepare(dir);
      const r = runCli(c.args, { cwd: dir, stdin: c.stdin, env: c.env, unprivileged: c.unprivileged });
      const texts = Object.fromEntries(Object.entries(c.files || {}).map(([k, v]) => [k, v.toString()]));
      const stdin = c.stdin === undefined ? '' : c.stdin.toString();
      const stdout = typeof c.stdout === 'function' ? c.stdout(texts, stdin) : c.stdout;
      if (Buffer.isBuffer(stdout)) assert.equal(r.stdoutBytes.toString('latin1'), stdout.toString('latin1'), 'stdout');
      else if (typeof stdout === 'string') assert.equal(r.stdout, stdout, 'stdout');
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

// The reproduction of a repository whose links lead to a home directory
// beside it: a walk rewrites nothing outside the repository and names each
// link it left alone; named directly, the link is formatted through.
test('a walk leaves links out of the tree alone and warns about each', { skip: process.platform === 'win32' }, () => {
  const top = makeTree({ 'home/config': '* secret\n', 'home/x.md': '* other\n', 'repo/sub/in.md': '* in\n' });
  try {
    const repo = path.join(top, 'repo');
    fs.symlinkSync('../home/config', path.join(repo, 'evil.md'));
    fs.symlinkSync('../../home', path.join(repo, 'sub', 'link'));
    const home = fs.realpathSync(path.join(top, 'home'));
    const r = runCli(['format'], { cwd: repo });
    assertOutput(r.stderr, [
      `warning: evil.md: symbolic link to '${home}/config' leads out of the directory searched; skipped`,
      `warning: sub/link: symbolic link to '${home}' leads out of the directory searched; skipped`,
    ], 'stderr');
    assertOutput(r.stdout, ['sub/in.md', 'formatted 1 file: 1 rewritten, 0 errors'], 'stdout');
    assert.equal(r.code, 0);
    assert.equal(fs.readFileSync(path.join(home, 'config'), 'utf8'), '* secret\n');
    assert.equal(fs.readFileSync(path.join(home, 'x.md'), 'utf8'), '* other\n');
    assert.equal(runCli(['check'], { cwd: repo }).code, 0);
    const named = runCli(['format', 'evil.md'], { cwd: repo });
    assertOutput(named.stdout, ['evil.md', 'formatted 1 file: 1 rewritten, 0 errors'], 'stdout');
    assertOutput(named.stderr, [], 'stderr');
    assert.equal(fs.readFileSync(path.join(home, 'config'), 'utf8'), fmt('* secret\n'));
    assert.ok(fs.lstatSync(path.join(repo, 'evil.md')).isSymbolicLink());
  } finally {
    fs.rmSync(top, { recursive: true, force: true });
  }
});

// A name that is not UTF-8 typed on the command line reaches the command
// decoded lossily; it is an error naming the bytes typed, not a search that
// found nothing (which would let check pass).
test('a file named directly whose name is not UTF-8 is an error', { skip: process.platform !== 'linux' }, () => {
  const dir = makeTree();
  try {
    fs.writeFileSync(Buffer.from(path.join(dir, 'caf\xe9.md'), 'latin1'), '* a\n');
    for (const command of ['check', 'format']) {
      // The shell passes the byte 0xE9 as it is; node's own argument strings cannot hold it.
      const r = spawnSync('sh', ['-c', `exec "$0" "$1" ${command} "$(printf 'caf\\351.md')"`, process.execPath, kBin],
        { cwd: dir, env: childEnvironment({}) });
      assertOutput(r.stderr.toString(), ['error: caf\uFFFD.md: Failed to read: the name is not valid UTF-8: caf\\xE9.md'], command);
      assert.equal(r.status, 1, command);
    }
    assert.equal(fs.readFileSync(Buffer.from(path.join(dir, 'caf\xe9.md'), 'latin1'), 'utf8'), '* a\n');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Usage errors: exit 2, nothing on stdout, and a message on stderr that names
// the accepted words; never a stack trace.
const kUsageErrors = [
  [[], /no command given; the commands are format and check/],
  [['fromat'], /unknown command 'fromat'; the commands are format and check \(did you mean format\?\)/],
  [['check', '--widht', '3'], /unknown option '--widht' \(did you mean --width\?\); the options are --width, --wrap, --ordered-list, --flavor, --exclude, --no-default-excludes, --config, --no-config, --no-ignore, --stdin-filepath, --diff, --quiet, --help and --version/],
  [['check', '-x'], /unknown option '-x'/],
  [['check', '--wrap', 'sometimes'], /--wrap takes always, never or preserve, not 'sometimes'/],
  [['check', '--wrap=alwys'], /--wrap takes always, never or preserve, not 'alwys' \(did you mean always\?\)/],
  [['check', '--wrap= always'], /--wrap takes always, never or preserve/],
  [['check', '--ordered-list', 'two'], /--ordered-list takes ascending or one, not 'two'/],
  [['check', '--flavor', 'github'], /--flavor takes commonmark or gfm, not 'github'/],
  [['check', '--flavor=gfn'], /--flavor takes commonmark or gfm, not 'gfn' \(did you mean gfm\?\)/],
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
  [['check', '--exclude', 'f*.md'], /--exclude takes a file or directory name, not the pattern 'f\*\.md'; it skips files and directories with exactly that name/],
  [['check', '--exclude=draft?'], /--exclude takes a file or directory name, not the pattern 'draft\?'/],
  [['check', '--exclude', '[ab]'], /--exclude takes a file or directory name, not the pattern '\[ab\]'/],
  [['check', '--wrap', 'a\x1b[2Jb'], /--wrap takes always, never or preserve, not "a\\033\[2Jb"/],
  [['ch\neck'], /unknown command "ch\\neck"/],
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
    'ascending', 'one', '--flavor', 'commonmark', 'gfm', '--exclude', '--no-default-excludes', '--diff', '--quiet', '--help', '--version']) {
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

// A reader that closes the pipe after the first line: the output (far more
// than a pipe holds) ends quietly, and the exit code still says what the
// command found. Each case: name, arguments, the tree, standard input, exit
// code and extra environment.
const kEarlyCloseCases = [
  ['check', ['check'], Object.fromEntries(Array.from({ length: 3000 }, (_, i) => [`unformatted-file-${i}.md`, 'x'])), '', 1],
  ['check --diff', ['check', '--diff'], { 'a.md': '* item\n'.repeat(100000) }, '', 1],
  ['check --diff of standard input', ['check', '--diff', '-'], {}, '* item\n'.repeat(100000), 1],
  ['format -', ['format', '-'], {}, 'x\n'.repeat(200000), 0],
  ['check listing 300000 names', ['check', 'many:300000'], {}, '', 1, { TIDYMARK_BINARY: kFakeLibrary }],
];

for (const [name, args, files, stdin, code, env = {}] of kEarlyCloseCases) {
  test(`output closed early under pipefail: ${name}`, { skip: !(hasCommand('bash') && hasCommand('head')) && 'needs bash and head' }, () => {
    const dir = makeTree(files);
    try {
      const quoted = args.map((a) => `'${a}'`).join(' ');
      const r = spawnSync('bash', ['-c', `set -o pipefail; "${process.execPath}" "${kBin}" ${quoted} | head -1 >/dev/null`],
        { cwd: dir, input: stdin, env: childEnvironment(env), encoding: 'utf8' });
      assert.equal(r.stderr, '');
      assert.equal(r.status, code);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

// Standard output on a full device: one line on standard error, exit 2,
// whatever the command would have exited with otherwise.
const kFullDeviceCases = [
  [['check', '--diff'], { 'a.md': 'x' }, ''],
  [['check'], { 'a.md': '' }, ''],
  [['format', '-'], {}, '* x\n'],
  [['--help'], {}, ''],
];

test('a failed write to standard output is one line and exit 2', { skip: !fs.existsSync('/dev/full') && 'no /dev/full' }, () => {
  for (const [args, files, stdin] of kFullDeviceCases) {
    const dir = makeTree(files);
    const full = fs.openSync('/dev/full', 'w');
    try {
      const r = runCli(args, { cwd: dir, stdin, stdout: full });
      const what = `tidymark ${args.join(' ')} > /dev/full`;
      assertOutput(r.stderr, /^tidymark: cannot write to standard output: ENOSPC: no space left on device, write\n$/, what);
      assert.equal(r.code, 2, what);
    } finally {
      fs.closeSync(full);
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
});

test('paths, errors and warnings keep their order on one shared output (2>&1)', () => {
  const dir = makeTree({ 'a.md': 'x', 'bad.md': kInvalidUtf8, 'c.md': 'x' });
  const file = path.join(dir, 'out.txt');
  const fd = fs.openSync(file, 'w');
  try {
    const r = spawnSync(process.execPath, [kBin, 'check', 'a.md', 'missing.md', 'bad.md', 'c.md'],
      { cwd: dir, env: childEnvironment({}), stdio: ['ignore', fd, fd] });
    assert.equal(r.status, 1);
    assertOutput(fs.readFileSync(file, 'utf8'), ["warning: no Markdown files found for 'missing.md'", 'a.md',
      'error: bad.md: Failed to read: stream did not contain valid UTF-8', 'c.md', 'checked 3 files: 2 not formatted, 1 error']);
  } finally {
    fs.closeSync(fd);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('check --diff of names with a line feed or an escape applies with patch', { skip: !hasCommand('patch') && 'patch is not installed' }, () => {
  const files = { 'a\nb.md': '* one\n', 'esc\x1b[31mred.md': 'Title\n===\n', 'tab\t.md': 'x' };
  const dir = makeTree(files);
  try {
    const r = runCli(['check', '--diff', ...Object.keys(files)], { cwd: dir });
    assert.equal(r.code, 1, r.stderr);
    const diff = r.stdout.slice(0, r.stdout.lastIndexOf('checked '));
    const p = spawnSync('patch', ['-s', '-p0'], { cwd: dir, input: diff, encoding: 'utf8' });
    assert.equal(p.status, 0, p.stderr + p.stdout);
    for (const [rel, text] of Object.entries(files)) assert.equal(fs.readFileSync(path.join(dir, rel), 'utf8'), fmt(text), rel);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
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

test('--flavor gfm formats standard input and files as GitHub Flavored Markdown', () => {
  const table = 'a|b\n-|-\n1|2\n';
  const r = runCli(['format', '--flavor', 'GFM', '-'], { stdin: table });
  assert.equal(r.code, 0, r.stderr);
  assert.equal(r.stdout, fmt(table, { flavor: 'gfm' }));
  assert.match(r.stdout, /^\| a {3}\| b {3}\|$/m);
  const dir = makeTree({ 'a.md': table });
  try {
    assert.equal(runCli(['format', '--flavor=gfm', 'a.md'], { cwd: dir }).code, 0);
    assert.equal(fs.readFileSync(path.join(dir, 'a.md'), 'utf8'), fmt(table, { flavor: 'gfm' }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
