#!/usr/bin/env node
'use strict';
// Parse throughput beside md4c: parses every .md file under DIR (default
// ../shared/corpus/public) with tidymark's parser and with md4c's md_parse
// (empty callbacks), same bytes, same process, median of 5, and ends with
//
//   bench:parse: tidymark X MB/s, md4c Y MB/s, ratio R
//
//   node bench/parse.js [DIR] [--repeat N] [--build-dir DIR]
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { buildBenchmarks, option, positionals, defaultCorpus } = require('./native-build');

const args = process.argv.slice(2);
const dir = path.resolve(positionals(args)[0] || defaultCorpus());
const bin = path.join(buildBenchmarks(args), 'parse_vs_md4c');
if (!fs.existsSync(bin)) {
  console.error('bench:parse: parse_vs_md4c was not built (is libmd4c-dev installed?)');
  process.exit(1);
}
const r = spawnSync(bin, ['--repeat', option(args, '--repeat', '5'), dir], { stdio: 'inherit' });
process.exit(r.status === null ? 1 : r.status);
