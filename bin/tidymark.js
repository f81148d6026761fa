#!/usr/bin/env node
'use strict';
// The tidymark command; see `tidymark --help`. Failed writes to standard
// output and standard error (a reader that closed the pipe, a full disk)
// are handled by the command itself, which still exits with its own code.
const { main } = require('../lib/cli/main');

main(process.argv.slice(2), {
  stdin: process.stdin,
  stdout: process.stdout,
  stderr: process.stderr,
  env: process.env,
}).then((code) => {
  process.exitCode = code;
});
