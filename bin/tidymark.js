#!/usr/bin/env node
'use strict';
// The tidymark command; see `tidymark --help`.
const { main } = require('../lib/cli/main');

// A reader that closes the pipe early (`tidymark check | head`) is not an
// error worth a message.
for (const stream of [process.stdout, process.stderr]) {
  stream.on('error', (e) => {
    if (e.code === 'EPIPE') process.exit(process.exitCode || 0);
    throw e;
  });
}

main(process.argv.slice(2), {
  stdin: process.stdin,
  stdout: process.stdout,
  stderr: process.stderr,
  env: process.env,
}).then((code) => {
  process.exitCode = code;
});
