#!/usr/bin/env node
'use strict';
// Format throughput beside md4c's HTML renderer: formats every .md file under
// DIR (default ../shared/corpus/public) with format_markdown and the default
// options, and renders the same bytes with md4c's md_html in the same
// process, median of 5. Also reports the peak memory of formatting beyond the
// input and the output, counted by a replaced operator new (see
// bench/native/format_vs_md4c.cpp). Ends with
//
//   bench:format: tidymark X MB/s, md4c-html Y MB/s, ratio R
//
//   node bench/format.js [DIR] [--repeat N] [--build-dir DIR] [--flavor gfm]
//
// With --flavor gfm: the GFM flavour beside the CommonMark flavour on the
// same files in the same run, ending "bench:format (gfm): ... ratio R".
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { buildBenchmarks, option, positionals, defaultCorpus } = require('./native-build');

const args = process.argv.slice(2);
const dir = path.resolve(positionals(args)[0] || defaultCorpus());
const bin = path.join(buildBenchmarks(args), 'format_vs_md4c');
if (!fs.existsSync(bin)) {
  console.error('bench:format: format_vs_md4c was not built (is libmd4c-html0-dev installed?)');
  process.exit(1);
}
const flavor = option(args, '--flavor', null);
const r = spawnSync(bin, ['--repeat', option(args, '--repeat', '5'), ...(flavor ? ['--flavor', flavor] : []), dir],
  { stdio: 'inherit' });
process.exit(r.status === null ? 1 : r.status);
