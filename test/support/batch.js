'use strict';
// The test renderer's batch protocol (tidymark_render --batch and its other
// batch modes): each text goes in as its byte length on a line of its own,
// then its bytes; each answer comes back the same way, in order. Many texts
// in one process spare a process start per text.
const { spawnSync } = require('child_process');

/**
 * Runs `binary` with `args` over `texts`; returns the answers in order, or
 * undefined answers with the status and signal when the process failed.
 */
function runBatch(binary, args, texts, maxBuffer = 1 << 30) {
  const input = Buffer.concat(texts.flatMap((t) => {
    const b = Buffer.from(t, 'utf8');
    return [Buffer.from(`${b.length}\n`), b];
  }));
  const r = spawnSync(binary, args, { input, maxBuffer });
  if (r.status !== 0) return { status: r.status, signal: r.signal, answers: undefined };
  const answers = [];
  for (let pos = 0; pos < r.stdout.length;) {
    const nl = r.stdout.indexOf(10, pos);
    const length = Number(r.stdout.toString('latin1', pos, nl));
    answers.push(r.stdout.toString('utf8', nl + 1, nl + 1 + length));
    pos = nl + 1 + length;
  }
  return { status: 0, signal: null, answers };
}

module.exports = { runBatch };
