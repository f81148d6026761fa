'use strict';
// Reads the command lines of the test and benchmark scripts: options given
// as "--name value", boolean switches, and the positional arguments (those
// that are not the value of an option).

/** Returns readers over `argv` (default: this process's arguments). */
function readArgs(argv = process.argv.slice(2)) {
  const value = (name, fallback) => {
    const i = argv.indexOf(name);
    return i >= 0 && i + 1 < argv.length ? argv[i + 1] : fallback;
  };
  const positional = argv.filter((a, i) => !a.startsWith('--') && !(i > 0 && argv[i - 1].startsWith('--')));
  return { args: argv, value, positional };
}

module.exports = { readArgs };
