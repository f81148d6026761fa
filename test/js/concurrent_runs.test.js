'use strict';
// Three `tidymark format` runs at once over the same tree (an editor's
// format-on-save, a pre-commit hook and a terminal): no file may be damaged
// or left part old, part new, and every run ends without an error, since a
// file another run formatted meanwhile is simply found formatted.
const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { formatMarkdown } = require('../../lib');

const cli = path.join(__dirname, '..', '..', 'bin', 'tidymark.js');
const RUNS = 3;
const ROUNDS = 6;
// Enough files that each run reads on several threads ahead of its writes.
const FILE_COUNT = 300;

function content(i) {
  switch (i % 4) {
    case 0: return `Title ${i}\n=====\n\n* a\n* b\n`;
    case 1: return `Hello ${i}`;
    case 2: return `- formatted ${i}\n`;
    default: return Array.from({ length: 2000 }, (_, k) => `* item ${i} ${k}\n`).join('');
  }
}

function runFormat(root) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [cli, 'format', '-q', root], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('close', (code) => resolve({ code, stderr }));
  });
}

test('concurrent format runs leave every file whole and formatted', { timeout: 300000 }, async () => {
  for (let round = 0; round < ROUNDS; round++) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tidymark-concurrent-'));
    try {
      const texts = [];
      for (let i = 0; i < FILE_COUNT; i++) {
        const dir = path.join(root, `d${i % 7}`);
        fs.mkdirSync(dir, { recursive: true });
        texts.push([path.join(dir, `f${i}.md`), content(i)]);
        fs.writeFileSync(texts[i][0], texts[i][1]);
      }
      const results = await Promise.all(Array.from({ length: RUNS }, () => runFormat(root)));
      results.forEach((r, i) => assert.strictEqual(r.code, 0, `round ${round}, run ${i}: ${r.stderr}`));
      for (const [file, text] of texts) {
        assert.strictEqual(fs.readFileSync(file, 'utf8'), formatMarkdown(text), `round ${round}: ${file}`);
      }
      const names = fs.readdirSync(root, { recursive: true }).filter((n) => n.includes('tidymark-tmp'));
      assert.deepStrictEqual(names, [], `round ${round}: temporary files left`);
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  }
});
