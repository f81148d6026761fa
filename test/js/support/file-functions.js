'use strict';
// Boundary tests shared by checkFiles and formatFiles: both read the same
// arguments and build the same result objects. What is found and written is
// the file batch's business and is tested there.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { formatMarkdown } = require('../../../lib');
const cases = require('./cases');
const { makeTree, readTree } = require('./files');

// Asserts that a result object has exactly the shape of a FileResult.
function assertFileResult(result, label) {
  assert.strictEqual(Object.getPrototypeOf(result), Object.prototype, label);
  const hasError = Object.prototype.hasOwnProperty.call(result, 'error');
  assert.deepStrictEqual(Reflect.ownKeys(result), hasError ? ['path', 'changed', 'error'] : ['path', 'changed'], label);
  assert.strictEqual(typeof result.path, 'string', label);
  assert.strictEqual(typeof result.changed, 'boolean', label);
  if (hasError) assert.strictEqual(typeof result.error, 'string', label);
  else assert.ok(!('error' in result), `${label}: error is inherited`);
}

// Declares the shared tests for `fn` (checkFiles or formatFiles).
function describeFileFunction(name, fn) {
  test(`${name}: a bad pattern list throws without a suffix`, () => {
    for (const [label, value, code, message] of cases.badPatternLists) {
      cases.assertCodedError(() => fn(value), { code, message }, label);
    }
    cases.assertCodedError(() => fn(), { code: 'InvalidArg', message: 'Given napi value is not an array' }, 'no argument');
  });

  test(`${name}: patterns are read before the options`, () => {
    let read = false;
    cases.assertCodedError(() => fn('docs', { get width() { read = true; return 1; } }),
      { code: 'InvalidArg', message: 'Given napi value is not an array' }, 'string patterns');
    assert.strictEqual(read, false);
  });

  test(`${name}: a throwing element getter reaches the caller unchanged`, () => {
    const boom = new Error('element');
    const patterns = ['a'];
    Object.defineProperty(patterns, 1, { get() { throw boom; }, enumerable: true });
    cases.assertThrowsSame(() => fn(patterns), boom, 'element getter');
  });

  test(`${name}: FileOptions are read by type only`, () => {
    const all = [...cases.optionCases('FileOptions'), ...cases.fileOnlyCases()];
    cases.checkOptionCases(all, (options) => fn([], options));
  });

  test(`${name}: hostile options throw their own exception or are read safely`, async (t) => {
    for (const [label, check] of cases.hostileOptionCases('FileOptions', formatMarkdown)) {
      await t.test(label, () => check((options) => fn([], options)));
    }
  });

  test(`${name}: bad options leave every file untouched`, () => {
    const root = makeTree({ 'a.md': 'Hello', 'b.md': '* x' });
    const before = readTree(root);
    assert.throws(() => fn([root], { noDefaultExcludes: 'yes' }), { code: 'BooleanExpected' });
    assert.throws(() => fn([root, 5]), { code: 'StringExpected' });
    assert.deepStrictEqual(readTree(root), before);
  });

  test(`${name}: an empty pattern list and patterns that find nothing give []`, () => {
    const root = makeTree({ 'notes.txt': 'x' });
    for (const patterns of [[], [path.join(root, 'missing.md')], [path.join(root, '*.md')]]) {
      const results = fn(patterns, { noDefaultExcludes: true });
      assert.ok(Array.isArray(results));
      assert.strictEqual(results.length, 0, JSON.stringify(patterns));
    }
  });

  test(`${name}: results are FileResult objects, error only when there is one`, () => {
    const root = makeTree({
      'done.md': formatMarkdown('Done'),
      'todo.md': 'Todo',
      'bad.md': Buffer.from([0x23, 0x20, 0xff, 0xfe, 0x0a]),
    });
    const results = fn([path.join(root, 'done.md'), path.join(root, 'todo.md'), path.join(root, 'bad.md')]);
    assert.ok(Array.isArray(results));
    assert.deepStrictEqual(Reflect.ownKeys(results), ['0', '1', '2', 'length', 'warnings']);
    assert.deepStrictEqual(results.warnings, []);
    assert.ok(!Object.getOwnPropertyDescriptor(results, 'warnings').enumerable, 'warnings is not enumerable');
    results.forEach((r, i) => assertFileResult(r, `result ${i}`));
    assert.deepStrictEqual(results.map((r) => path.basename(r.path)), ['done.md', 'todo.md', 'bad.md']);
    assert.deepStrictEqual(results.map((r) => 'error' in r), [false, false, true]);
    assert.strictEqual(results[2].error, 'Failed to read: stream did not contain valid UTF-8');
  });

  test(`${name}: links out of the directory searched are skipped with a warning`, { skip: process.platform === 'win32' }, () => {
    // A repository whose links lead to a home directory beside it.
    const top = makeTree({ 'home/config': '* secret\n', 'home/x.md': '* other\n', 'repo/in.md': '* in\n' });
    const repo = path.join(top, 'repo');
    fs.symlinkSync('../home/config', path.join(repo, 'evil.md'));
    fs.mkdirSync(path.join(repo, 'sub'));
    fs.symlinkSync('../../home', path.join(repo, 'sub', 'link'));
    fs.symlinkSync('in.md', path.join(repo, 'alias.md'));
    const home = fs.realpathSync(path.join(top, 'home'));
    const results = fn([repo]);
    assert.deepStrictEqual(results.map((r) => path.relative(repo, r.path)), ['alias.md', 'in.md']);
    assert.deepStrictEqual(results.warnings, [
      {
        kind: 'linkOutside',
        path: path.join(repo, 'evil.md'),
        message: `symbolic link to '${path.join(home, 'config')}' leads out of the directory searched; skipped`,
        target: path.join(home, 'config'),
      },
      {
        kind: 'linkOutside',
        path: path.join(repo, 'sub', 'link'),
        message: `symbolic link to '${home}' leads out of the directory searched; skipped`,
        target: home,
      },
    ]);
    assert.strictEqual(fs.readFileSync(path.join(home, 'config'), 'utf8'), '* secret\n');
    assert.strictEqual(fs.readFileSync(path.join(home, 'x.md'), 'utf8'), '* other\n');
    // Named directly, a link is followed wherever it leads.
    const named = fn([path.join(repo, 'evil.md')]);
    assert.deepStrictEqual(named.map((r) => r.changed), [true]);
    assert.deepStrictEqual(named.warnings, []);
  });

  test(`${name}: non-ASCII patterns and paths cross the boundary intact`, () => {
    const names = ['naïve.md', 'em — dash.md', 'emoji 😀.md', `${'long-'.repeat(40)}é.md`];
    const root = makeTree(Object.fromEntries(names.map((n) => [n, 'Text'])));
    const patterns = names.map((n) => path.join(root, n));
    assert.deepStrictEqual(fn(patterns).map((r) => r.path), patterns);
    const found = fn([root]).map((r) => path.basename(r.path)).sort();
    assert.deepStrictEqual(found, [...names].sort());
  });

  test(`${name}: a path with a NUL byte in a pattern neither crashes nor throws`, () => {
    const results = fn(['a\0b.md']);
    assert.ok(Array.isArray(results));
    results.forEach((r, i) => assertFileResult(r, `result ${i}`));
  });
}

module.exports = { describeFileFunction, assertFileResult };
