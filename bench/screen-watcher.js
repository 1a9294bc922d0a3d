// The screen helper of the desktop benches (build/moskel-bench-screen-watch), and the toolkit
// settings their pages share.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

// The helper that presses keys and watches the screen (`binary`): one request, one answer line.
function startWatcher(binary) {
  const child = spawn(binary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()(line));
  child.once('exit', (code) => { for (const resolve of waiting.splice(0)) resolve(`error the helper ended (${code})`); });
  return {
    ask(request) {
      return new Promise((resolve) => {
        waiting.push(resolve);
        child.stdin.write(`${request}\n`);
      });
    },
    stop() { child.stdin.end(); },
  };
}

// The toolkit's settings for every page: a caret that does not blink, so that only a key changes
// the field editor's pixels. Read from a configuration folder of the system's, which leaves the
// program's own configuration folder as it is.
function toolkitSettingsFolder(root) {
  const folder = path.join(root, 'config-dirs');
  fs.mkdirSync(path.join(folder, 'gtk-3.0'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-cursor-blink = false\n');
  return folder;
}

module.exports = { startWatcher, toolkitSettingsFolder };
