'use strict';
// The module in worker threads: each worker registers its own copy of the
// exports, workers running at once agree with the main thread, a worker
// terminated in the middle of a call takes nothing down with it, and deep
// documents format within a small worker stack.
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { Worker } = require('worker_threads');
const tidymark = require('../../lib');

const libPath = path.join(__dirname, '..', '..', 'lib');
const kWorkers = 8;

const documents = [
  'Hello',
  '# Title\n\nSome _text_ with `code` and a [link](http://x "t").\n',
  'Setext\n===\n\n* a\n* b\n\n  c\n\n3) x\n4) y\n',
  '> quote\n> > nested\n\n    indented\n\n***\n',
  `${'word '.repeat(300)}\n`,
  '---\ntitle: t\n---\nBody\n',
];
const optionSets = [undefined, { wrap: 'always', width: 30 }, { wrap: 'never' }, { orderedList: 'one' }];

// Every function of the module on every document and option set, as data
// that can be compared across threads.
function runAll(lib, docs, sets) {
  const out = [];
  for (const text of docs) {
    for (const options of sets) {
      out.push(lib.formatMarkdown(text, options), lib.checkMarkdown(text, options), lib.formatMarkdownWithResult(text, options));
      try { lib.formatMarkdown(42, options); } catch (e) { out.push([e.code, e.message]); }
    }
  }
  out.push(lib.checkFiles([]), Object.keys(lib));
  return out;
}

// Runs `source` (the body of a function of (lib, data)) in a worker and
// resolves with what it posts back.
function runInWorker(source, data, resourceLimits) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(`
      const { parentPort, workerData } = require('worker_threads');
      const lib = require(workerData.libPath);
      const run = ${source};
      parentPort.postMessage(run(lib, workerData.data));
    `, { eval: true, workerData: { libPath, data }, resourceLimits });
    let result;
    worker.once('message', (m) => { result = m; });
    worker.once('error', reject);
    worker.once('exit', (code) => (code === 0 ? resolve(result) : reject(new Error(`worker exited with ${code}`))));
  });
}

test('8 workers at once give the same results as the main thread', async () => {
  const expected = runAll(tidymark, documents, optionSets);
  const source = `(lib, data) => (${runAll.toString()})(lib, data.documents, data.optionSets)`;
  const results = await Promise.all(Array.from({ length: kWorkers },
    () => runInWorker(source, { documents, optionSets })));
  for (const result of results) assert.deepStrictEqual(result, expected);
});

test('terminating a worker in the middle of a call crashes nothing', async () => {
  const big = '- item with some *text*\n  > and a quote\n'.repeat(20000);
  for (let round = 0; round < 4; round += 1) {
    const worker = new Worker(`
      const { parentPort, workerData } = require('worker_threads');
      const lib = require(workerData.libPath);
      parentPort.postMessage('started');
      for (;;) {
        lib.formatMarkdown(workerData.big);
        lib.checkFiles([], { get width() { return lib.formatMarkdown(workerData.big).length; } });
      }
    `, { eval: true, workerData: { libPath, big } });
    await new Promise((resolve) => worker.once('message', resolve));
    await new Promise((resolve) => setTimeout(resolve, 5 + round * 20));
    await worker.terminate();
  }
  assert.strictEqual(tidymark.formatMarkdown('Hello'), tidymark.formatMarkdown('Hello'));
  assert.deepStrictEqual(await runInWorker('(lib) => lib.formatMarkdown("Hello")', null), tidymark.formatMarkdown('Hello'));
});

test('large results made in a worker outlive nothing they depend on', async () => {
  // Large results are external strings; a worker's exit releases them with
  // the worker's heap.
  const source = `(lib, n) => {
    const kept = [];
    for (let i = 0; i < n; i += 1) kept.push(lib.formatMarkdown('---\\n' + 'wide — '.repeat(30000) + i + '\\n---\\n'));
    return kept[n - 1].length;
  }`;
  const lengths = await Promise.all(Array.from({ length: 4 }, () => runInWorker(source, 20)));
  const expected = tidymark.formatMarkdown(`---\n${'wide — '.repeat(30000)}19\n---\n`).length;
  assert.deepStrictEqual(lengths, [expected, expected, expected, expected]);
});

test('deeply nested documents format inside a worker with a 1 MB stack', async () => {
  const depth = 1000000;
  const source = `(lib, data) => data.map((d) => typeof lib.formatMarkdown(d.unit.repeat(d.depth) + 'x\\n'))`;
  const data = [{ unit: '> ', depth }, { unit: '- ', depth }];
  assert.deepStrictEqual(await runInWorker(source, data, { stackSizeMb: 1 }), ['string', 'string']);
});
