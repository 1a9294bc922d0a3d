// Runs Node test files (the browser and desktop tests) the way CTest counts them: a file passes
// only when every test in it ran and passed. A skipped or todo test (or suite) fails the run, and so
// does a run in which no test ran at all, so that a test that gives up on its own never reads as a
// pass. With --test-name-pattern, only the tests whose name (or whose suite's name) matches a pattern
// run, each in its file as it runs there (the file's hooks and suites around it); the others are
// left out, not counted as skipped, and the run fails when no test matched.
//   node tests/strict-runner.js [--test-name-pattern=REGEX]... FILE...
'use strict';

const { run } = require('node:test');
const { spec } = require('node:test/reporters');

const PATTERN_OPTION = '--test-name-pattern=';
const args = process.argv.slice(2);
const testNamePatterns = args.filter((a) => a.startsWith(PATTERN_OPTION)).map((a) => a.slice(PATTERN_OPTION.length));
const files = args.filter((a) => !a.startsWith(PATTERN_OPTION));
// The reason Node's runner gives a test that the patterns left out.
const NOT_CHOSEN = 'test name does not match pattern';
const notRun = [];
let ran = 0;

const events = run({ files, ...(testNamePatterns.length > 0 ? { testNamePatterns } : {}) });
events.on('test:fail', () => {
  process.exitCode = 1;
});
events.on('test:pass', (test) => {
  if (testNamePatterns.length > 0 && test.skip === NOT_CHOSEN) return;
  if (test.skip !== undefined || test.todo !== undefined) notRun.push(test);
  else if (test.details.type !== 'suite') ran += 1;  // a suite passes with none of its tests run
});
events.once('end', () => {
  for (const test of notRun) {
    const reason = test.todo !== undefined ? 'todo' : `skipped${typeof test.skip === 'string' ? ': ' + test.skip : ''}`;
    console.error(`not run, counted as a failure: "${test.name}" in ${test.file} (${reason})`);
  }
  if (ran === 0) {
    console.error(`no test ran in ${files.join(', ')}${testNamePatterns.length > 0 ? ` matching ${testNamePatterns.join(', ')}` : ''}`);
  }
  if (notRun.length > 0 || ran === 0) process.exitCode = 1;
});
events.compose(spec).pipe(process.stdout);
