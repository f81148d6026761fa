'use strict';
// Tables shared by the per-function test files: bad first arguments, option
// objects that must fail or pass, and hostile option objects. Messages are
// the module's own wording, so they are compared whole.

const assert = require('node:assert');

const anonymous = function () {};
Object.defineProperty(anonymous, 'name', { value: '' });

// A first argument of a string function that is not a string.
const nonStringArguments = [
  // [label, value, message]
  ['undefined', undefined, 'Expected a string, got Undefined'],
  ['null', null, 'Expected a string, got Null'],
  ['the number 42', 42, 'Expected a string, got Number 42 '],
  ['a fraction', 1.5, 'Expected a string, got Number 1.5 '],
  ['negative zero', -0, 'Expected a string, got Number 0 '],
  ['NaN', NaN, 'Expected a string, got Number NaN '],
  ['true', true, 'Expected a string, got Boolean true '],
  ['an empty object', {}, 'Expected a string, got Object {}'],
  ['an array', [1, 'a'], 'Expected a string, got Object [1,"a"]'],
  ['a boxed string', new String('# a'), 'Expected a string, got Object "# a"'],
  ['an object JSON cannot show', { toJSON() { return undefined; } }, 'Expected a string, got Object '],
  ['a named function', function shout() {}, 'Expected a string, got function shout(..) '],
  ['a nameless function', anonymous, 'Expected a string, got function anonymous(..) '],
  ['a symbol', Symbol('s'), 'Expected a string, got Symbol'],
  ['a BigInt', 10n, 'Expected a string, got Unknown'],
];

// A first argument of a file function that is not an array of strings.
const badPatternLists = [
  // [label, value, code, message]
  ['a single string', 'docs', 'InvalidArg', 'Given napi value is not an array'],
  ['undefined', undefined, 'InvalidArg', 'Given napi value is not an array'],
  ['null', null, 'InvalidArg', 'Given napi value is not an array'],
  ['an array-like object', { length: 1, 0: 'docs' }, 'InvalidArg', 'Given napi value is not an array'],
  ['a typed array', new Uint8Array(1), 'InvalidArg', 'Given napi value is not an array'],
  ['a string then null', ['docs', null], 'StringExpected', 'Expected a string, got Null'],
  ['a number', [1], 'StringExpected', 'Expected a string, got Number 1 '],
  ['a nested array', [['docs']], 'StringExpected', 'Expected a string, got Object ["docs"]'],
  ['a boxed string', [new String('docs')], 'StringExpected', 'Expected a string, got Object "docs"'],
  ['a hole', [, 'docs'], 'StringExpected', 'Expected a string, got Undefined'], // eslint-disable-line no-sparse-arrays
];

// Builds the option cases of one record type ("FormatOptions" or "FileOptions").
// `error` is null for options that are accepted.
function optionCases(record) {
  const on = (key) => ` on ${record}.${key}`;
  const number = (found, key = 'width') => ({ code: 'NumberExpected', message: `Expected an unsigned 32-bit integer, got ${found}${on(key)}` });
  const string = (found, key) => ({ code: 'StringExpected', message: `Expected a string, got ${found}${on(key)}` });
  return [
    // [label, options, error]
    ['an empty object', {}, null],
    ['width undefined', { width: undefined }, null],
    ['width 0', { width: 0 }, null],
    ['width 2^32 - 1', { width: 4294967295 }, null],
    ['width -0', { width: -0 }, null],
    ['width 80.0', { width: 80.0 }, null],
    ['wrap naming no mode', { wrap: 'sometimes' }, null],
    ['wrap in capitals', { wrap: 'NEVER' }, null],
    ['orderedList in capitals', { orderedList: 'ONE' }, null],
    ['an empty wrap', { wrap: '' }, null],
    ['a misspelt key', { witdh: '80', Wrap: 5 }, null],
    ['width null', { width: null }, number('Null')],
    ['width as the string "80"', { width: '80' }, number('String')],
    ['width as a BigInt', { width: 80n }, number('Unknown')],
    ['width as a boxed number', { width: new Number(80) }, number('Object')],
    ['width as a symbol', { width: Symbol('w') }, number('Symbol')],
    ['width true', { width: true }, number('Boolean')],
    // Numbers that are no unsigned 32-bit integer: never wrapped, rounded
    // or clamped into one.
    ['width 2^32', { width: 2 ** 32 }, number('Number 4294967296 ')],
    ['width -1', { width: -1 }, number('Number -1 ')],
    ['width NaN', { width: NaN }, number('Number NaN ')],
    ['width 1.5', { width: 1.5 }, number('Number 1.5 ')],
    ['width Infinity', { width: Infinity }, number('Number Infinity ')],
    ['width -Infinity', { width: -Infinity }, number('Number -Infinity ')],
    ['width 2^53', { width: 2 ** 53 }, number('Number 9007199254740992 ')],
    ['width 1e-7', { width: 1e-7 }, number('Number 1e-7 ')],
    ['wrap 5', { wrap: 5 }, string('Number 5 ', 'wrap')],
    ['wrap true', { wrap: true }, string('Boolean true ', 'wrap')],
    ['wrap null', { wrap: null }, string('Null', 'wrap')],
    ['wrap as a boxed string', { wrap: new String('never') }, string('Object "never"', 'wrap')],
    ['wrap as a symbol', { wrap: Symbol('never') }, string('Symbol', 'wrap')],
    ['orderedList as an array', { orderedList: ['one'] }, string('Object ["one"]', 'orderedList')],
    ['orderedList as a function', { orderedList() {} }, string('function orderedList(..) ', 'orderedList')],
    ['width and wrap both bad: only width reported', { width: '80', wrap: 5 }, number('String')],
    ['wrap and orderedList both bad: only wrap reported', { wrap: 1, orderedList: 2 }, string('Number 1 ', 'wrap')],
    ['inherited width', Object.create({ width: 'x' }), number('String')],
    ['null prototype', Object.assign(Object.create(null), { width: 60, wrap: 'always' }), null],
    ['options as a string', 'width', null],
    ['options as a number', 7, null],
    ['options as a symbol', Symbol('o'), null],
    ['options as an array', [1, 2], null],
    ['options as a function with a bad width', Object.assign(() => {}, { width: 'x' }), number('String')],
  ];
}

// Cases only the file functions have; FormatOptions ignores these keys.
function fileOnlyCases() {
  const on = (key) => ` on FileOptions.${key}`;
  const hugeSparse = [];
  hugeSparse[4294967294] = 'last';
  const hugeDense = new Array(100000).fill('skip-me');
  return [
    ['an empty exclude', { exclude: [] }, null],
    ['a large exclude', { exclude: hugeDense }, null],
    ['exclude with duplicates and an empty name', { exclude: ['a', 'a', ''] }, null],
    ['noDefaultExcludes false', { noDefaultExcludes: false }, null],
    ['noDefaultExcludes true', { noDefaultExcludes: true }, null],
    ['exclude as a string', { exclude: 'node_modules' }, { code: 'InvalidArg', message: `Given napi value is not an array${on('exclude')}` }],
    ['exclude as an array-like', { exclude: { length: 1, 0: 'a' } }, { code: 'InvalidArg', message: `Given napi value is not an array${on('exclude')}` }],
    ['exclude null', { exclude: null }, { code: 'InvalidArg', message: `Given napi value is not an array${on('exclude')}` }],
    ['exclude holding a number', { exclude: ['a', 1] }, { code: 'StringExpected', message: `Expected a string, got Number 1 ${on('exclude')}` }],
    ['exclude with a hole', { exclude: ['a', , 'b'] }, { code: 'StringExpected', message: `Expected a string, got Undefined${on('exclude')}` }], // eslint-disable-line no-sparse-arrays
    ['a huge sparse exclude', { exclude: hugeSparse }, { code: 'StringExpected', message: `Expected a string, got Undefined${on('exclude')}` }],
    ['noDefaultExcludes 1', { noDefaultExcludes: 1 }, { code: 'BooleanExpected', message: `Expected a boolean, got Number${on('noDefaultExcludes')}` }],
    ['noDefaultExcludes "true"', { noDefaultExcludes: 'true' }, { code: 'BooleanExpected', message: `Expected a boolean, got String${on('noDefaultExcludes')}` }],
    ['noDefaultExcludes null', { noDefaultExcludes: null }, { code: 'BooleanExpected', message: `Expected a boolean, got Null${on('noDefaultExcludes')}` }],
    ['noDefaultExcludes boxed', { noDefaultExcludes: new Boolean(true) }, { code: 'BooleanExpected', message: `Expected a boolean, got Object${on('noDefaultExcludes')}` }],
    ['bad exclude stops before noDefaultExcludes', { exclude: 'x', noDefaultExcludes: 1 }, { code: 'InvalidArg', message: `Given napi value is not an array${on('exclude')}` }],
    ['bad width stops before exclude', { width: null, exclude: 'x' }, { code: 'NumberExpected', message: `Expected an unsigned 32-bit integer, got Null${on('width')}` }],
  ];
}

// Asserts that `fn` throws an Error with exactly this code and message.
function assertCodedError(fn, { code, message }, label) {
  assert.throws(fn, (e) => {
    assert.ok(e instanceof Error, `${label}: not an Error`);
    assert.strictEqual(e.code, code, `${label}: code`);
    assert.strictEqual(e.message, message, `${label}: message`);
    return true;
  }, label);
}

// Asserts that `fn` throws exactly `expected` (the same object).
function assertThrowsSame(fn, expected, label) {
  assert.throws(fn, (e) => {
    assert.strictEqual(e, expected, `${label}: a different exception came back`);
    return true;
  }, label);
}

// Runs every option case through `call(options)`.
function checkOptionCases(cases, call) {
  for (const [label, options, error] of cases) {
    if (error) assertCodedError(() => call(options), error, label);
    else assert.doesNotThrow(() => call(options), label);
  }
}

// Returns a Proxy that records every key read from it.
function recordingProxy(target = {}) {
  const reads = [];
  const proxy = new Proxy(target, {
    get(t, key, receiver) {
      reads.push(key);
      return Reflect.get(t, key, receiver);
    },
  });
  return { proxy, reads };
}

// Hostile option objects, as [label, check]: `check(call)` hands options to
// `call(options)` and asserts what must happen. `formatMarkdown` is the
// module's function, for getters that call back into the module.
function hostileOptionCases(record, formatMarkdown) {
  const keys = record === 'FormatOptions'
    ? ['width', 'wrap', 'orderedList', 'flavor']
    : ['width', 'wrap', 'orderedList', 'exclude', 'noDefaultExcludes', 'flavor'];
  return [
    ['a throwing getter', (call) => {
      const boom = new RangeError('boom');
      assertThrowsSame(() => call({ get wrap() { throw boom; } }), boom, 'throwing getter');
    }],
    ['a getter throwing a primitive', (call) => {
      assert.throws(() => call({ get width() { throw 'plain'; } }), (e) => e === 'plain');
    }],
    ['no getter runs after the first failure', (call) => {
      let later = 0;
      const options = { width: 'x' };
      for (const key of keys.slice(1)) Object.defineProperty(options, key, { get() { later += 1; } });
      assert.throws(() => call(options), { code: 'NumberExpected' });
      assert.strictEqual(later, 0);
    }],
    ['a Proxy sees the keys in order, each once', (call) => {
      const { proxy, reads } = recordingProxy();
      call(proxy);
      assert.deepStrictEqual(reads, keys);
    }],
    ['a Proxy whose trap throws', (call) => {
      const boom = new Error('trap');
      const proxy = new Proxy({}, { get() { throw boom; } });
      assertThrowsSame(() => call(proxy), boom, 'proxy trap');
    }],
    ['a revoked Proxy', (call) => {
      const { proxy, revoke } = Proxy.revocable({}, {});
      revoke();
      assert.throws(() => call(proxy), (e) => e instanceof TypeError && !('code' in e));
    }],
    ['a getter that formats itself', (call) => {
      let inner;
      call({ get wrap() { inner = formatMarkdown('# a\n', { wrap: 'never' }); return 'never'; } });
      assert.strictEqual(inner, formatMarkdown('# a\n', { wrap: 'never' }));
    }],
    ['a getter whose own call fails', (call) => {
      let innerError;
      assert.throws(() => call({ get width() { formatMarkdown(42); } }), (e) => {
        innerError = e;
        return e.code === 'StringExpected';
      });
      assert.strictEqual(innerError.message, 'Expected a string, got Number 42 ');
      // A caught failure inside the getter leaves nothing pending.
      call({ get width() { try { formatMarkdown(42); } catch { /* expected */ } return 60; } });
    }],
    ['a getter that changes later keys', (call) => {
      const options = { get width() { this.wrap = 5; return 60; } };
      assert.throws(() => call(options), { code: 'StringExpected' });
    }],
  ];
}

module.exports = {
  nonStringArguments,
  badPatternLists,
  optionCases,
  fileOnlyCases,
  hostileOptionCases,
  assertCodedError,
  assertThrowsSame,
  checkOptionCases,
  recordingProxy,
};
