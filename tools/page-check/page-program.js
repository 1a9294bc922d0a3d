// The page as TypeScript's checker reads it: every script that index.html loads, in its order (the
// scripts share one global scope, so a later one sees what an earlier one declared), then the
// bundle's scripts that the page does not load, as a page that adds one would, with Blockly's own
// declarations and the declaration of what the scripts publish for each other. Run alone it
// prints what the checker finds, as `tsc --noEmit` does:
//   node tools/page-check/page-program.js
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const ts = require('typescript');

const SOURCE_ROOT = path.resolve(__dirname, '..', '..');
const PAGE_ROOT = path.join(SOURCE_ROOT, 'res');
const CONFIG = path.join(__dirname, 'tsconfig.json');
const DECLARATIONS = path.join(__dirname, 'page-window.d.ts');

// The page's own scripts, as index.html loads them.
function pageScripts() {
  const html = fs.readFileSync(path.join(PAGE_ROOT, 'index.html'), 'utf8');
  return [...html.matchAll(/<script\s[^>]*src="(js\/[^"]+)"/g)].map((match) => path.join(PAGE_ROOT, match[1]));
}

function compilerOptions() {
  const { config, error } = ts.readConfigFile(CONFIG, ts.sys.readFile);
  if (error) throw new Error(ts.flattenDiagnosticMessageText(error.messageText, '\n'));
  const { options, errors } = ts.convertCompilerOptionsFromJson(config.compilerOptions, __dirname, CONFIG);
  if (errors.length > 0) throw new Error(format(errors));
  return options;
}

// The bundle's scripts that index.html does not load, after those it does.
function checkedScripts() {
  const loaded = pageScripts();
  const folder = path.join(PAGE_ROOT, 'js');
  const rest = fs.readdirSync(folder).filter((file) => file.endsWith('.js')).map((file) => path.join(folder, file))
    .filter((file) => !loaded.includes(file)).sort();
  return [...loaded, ...rest];
}

function rootFiles() {
  return [DECLARATIONS, ...checkedScripts()];
}

function pageProgram() {
  return ts.createProgram(rootFiles(), compilerOptions());
}

function format(diagnostics) {
  return ts.formatDiagnostics(diagnostics, {
    getCanonicalFileName: (name) => name,
    getCurrentDirectory: () => SOURCE_ROOT,
    getNewLine: () => '\n',
  });
}

module.exports = { SOURCE_ROOT, pageScripts, checkedScripts, pageProgram, format, ts };

if (require.main === module) {
  const diagnostics = ts.getPreEmitDiagnostics(pageProgram());
  process.stdout.write(format(diagnostics));
  console.log(`${diagnostics.length} errors`);
  process.exitCode = diagnostics.length > 0 ? 1 : 0;
}
