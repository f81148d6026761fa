'use strict';
// How the five functions throw: an Error with a `code` naming a Node-API
// status, or, when JavaScript code run during the call threw, that very
// exception. "PendingException" must never reach the caller as a code.
const test = require('node:test');
const assert = require('node:assert');
const tidymark = require('../../lib');
const cases = require('./support/cases');

const { checkFiles, formatFiles, checkMarkdown, formatMarkdown, formatMarkdownWithResult } = tidymark;
const stringFunctions = { checkMarkdown, formatMarkdown, formatMarkdownWithResult };
const fileFunctions = { checkFiles, formatFiles };

// Every place where the module reads a string, as a function that hands
// `value` to it: the text, wrap, orderedList, flavor, a pattern, an exclude
// name.
const stringSlots = [
  ...Object.entries(stringFunctions).flatMap(([name, fn]) => [
    [`${name} text`, (v) => fn(v)],
    [`${name} wrap`, (v) => fn('x', { wrap: v })],
    [`${name} orderedList`, (v) => fn('x', { orderedList: v })],
    [`${name} flavor`, (v) => fn('x', { flavor: v })],
  ]),
  ...Object.entries(fileFunctions).flatMap(([name, fn]) => [
    [`${name} pattern`, (v) => fn([v])],
    [`${name} wrap`, (v) => fn([], { wrap: v })],
    [`${name} exclude`, (v) => fn([], { exclude: [v] })],
    [`${name} flavor`, (v) => fn([], { flavor: v })],
  ]),
];

test('thrown errors are plain Errors with an own string code', () => {
  for (const [label, call] of stringSlots) {
    assert.throws(() => call(7), (e) => {
      assert.strictEqual(Object.getPrototypeOf(e), Error.prototype, label);
      assert.ok(Object.prototype.hasOwnProperty.call(e, 'code'), label);
      assert.strictEqual(e.code, 'StringExpected', label);
      assert.match(e.message, /^Expected a string, got Number 7 /, label);
      assert.strictEqual(typeof e.stack, 'string', label);
      return true;
    });
  }
});

test('an exception raised while describing a value is thrown unchanged', () => {
  const cyclic = {};
  cyclic.self = cyclic;
  const boom = new Error('toJSON');
  const nameBoom = new Error('name');
  class Named { static get name() { throw nameBoom; } }
  const table = [
    // [label, value, check]
    ['a cyclic object', cyclic, (e) => e instanceof TypeError && /circular/i.test(e.message)],
    ['an object holding a BigInt', { n: 1n }, (e) => e instanceof TypeError && /BigInt/.test(e.message)],
    ['a toJSON that throws', { toJSON() { throw boom; } }, (e) => e === boom],
    ['a revoked Proxy', (() => { const r = Proxy.revocable({}, {}); r.revoke(); return r.proxy; })(), (e) => e instanceof TypeError],
    ['a function whose name getter throws', Named, (e) => e === nameBoom],
  ];
  for (const [slot, call] of stringSlots) {
    for (const [label, value, check] of table) {
      assert.throws(() => call(value), (e) => {
        assert.ok(check(e), `${slot}, ${label}: got ${e && e.stack}`);
        assert.ok(!('code' in e), `${slot}, ${label}: has a code`);
        return true;
      });
    }
  }
});

test('a non-Error thrown while describing a value gives the coded error', () => {
  // Only Error objects replace the conversion error; anything else thrown by
  // toJSON falls back to it.
  for (const [slot, call] of stringSlots) {
    assert.throws(() => call({ toJSON() { throw 'plain'; } }), (e) => {
      assert.ok(e instanceof Error, slot);
      assert.strictEqual(e.code, 'StringExpected', slot);
      assert.match(e.message, /^Expected a string, got Object/, slot);
      return true;
    });
  }
});

test('nothing stays pending after a failed call', () => {
  const cyclic = {};
  cyclic.self = cyclic;
  for (const [slot, call] of stringSlots) {
    assert.throws(() => call(cyclic), TypeError, slot);
    assert.strictEqual(formatMarkdown(''), '', `${slot}: the next call failed`);
  }
});

test('"PendingException" never reaches the caller as a code', () => {
  const throwers = [
    { get width() { throw new Error('getter'); } },
    new Proxy({}, { get() { throw new Error('trap'); } }),
    { get wrap() { return formatMarkdown(Symbol('inner')); } },
  ];
  const calls = [
    ...Object.values(stringFunctions).map((fn) => (o) => fn('x', o)),
    ...Object.values(fileFunctions).map((fn) => (o) => fn([], o)),
  ];
  for (const call of calls) {
    for (const options of throwers) {
      assert.throws(() => call(options), (e) => e.code !== 'PendingException');
    }
  }
});

test('unbounded recursion through the module ends in a RangeError, not a crash', () => {
  const options = { get width() { return formatMarkdown('x', options).length; } };
  assert.throws(() => formatMarkdown('x', options), RangeError);
  const patterns = [];
  Object.defineProperty(patterns, 0, { get() { checkFiles(patterns); return 'x'; } });
  assert.throws(() => checkFiles(patterns), RangeError);
});

test('the failure tables of the string functions hold for each of them', () => {
  for (const [name, fn] of Object.entries(stringFunctions)) {
    for (const [label, value, message] of cases.nonStringArguments) {
      cases.assertCodedError(() => fn(value, { width: 'ignored' }), { code: 'StringExpected', message }, `${name}, ${label}`);
    }
  }
});
