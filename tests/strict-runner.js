// Runs Node test files (the browser and desktop tests) the way CTest counts them: a file passes
// only when every test in it ran and passed. A skipped or todo test (or suite) fails the run, and so
// does a run in which no test ran at all, so that a test that gives up on its own never reads as a
// pass.
//   node tests/strict-runner.js FILE...
'use strict';

const { run } = require('node:test');
const { spec } = require('node:test/reporters');

const files = process.argv.slice(2);
const notRun = [];
let ran = 0;

const events = run({ files });
events.on('test:fail', () => {
  process.exitCode = 1;
});
events.on('test:pass', (test) => {
  if (test.skip !== undefined || test.todo !== undefined) notRun.push(test);
  else ran += 1;
});
events.once('end', () => {
  for (const test of notRun) {
    const reason = test.todo !== undefined ? 'todo' : `skipped${typeof test.skip === 'string' ? ': ' + test.skip : ''}`;
    console.error(`not run, counted as a failure: "${test.name}" in ${test.file} (${reason})`);
  }
  if (ran === 0) console.error(`no test ran in ${files.join(', ')}`);
  if (notRun.length > 0 || ran === 0) process.exitCode = 1;
});
events.compose(spec).pipe(process.stdout);
