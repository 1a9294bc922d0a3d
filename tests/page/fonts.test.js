// The page's font stacks without the faces this machine lacks: what is dropped, what is kept, and
// that the page measures as it would with the stacks of its stylesheets.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SOURCE_ROOT, skipReason, startHostAndBrowser, closeAll, openPage } = require('./harness');

// Every `font-family` of the page's stylesheets as the files write it, and the editor themes' stack.
function sourceStacks() {
  const stacks = new Set(['-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif']);
  const folder = path.join(SOURCE_ROOT, 'res', 'css');
  for (const file of fs.readdirSync(folder)) {
    const text = fs.readFileSync(path.join(folder, file), 'utf8');
    for (const match of text.matchAll(/font-family:\s*([^;}]+)/g)) stacks.add(match[1].trim());
  }
  return [...stacks];
}

describe('page font stacks', { skip: skipReason() }, () => {
  let host;
  let browser;
  let view;

  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    view = await openPage(browser, host);
  });
  after(() => closeAll(view, browser, host));

  it('keeps generic families and installed faces in their order, and quotes what it writes', async () => {
    const cases = [
      // [stack, installed faces, expected]
      ['-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif', [], 'sans-serif'],
      ["'Segoe UI', Roboto, 'Helvetica Neue', Arial, sans-serif", ['Roboto', 'Arial'], '"Roboto", "Arial", sans-serif'],
      ['ui-monospace, "DejaVu Sans Mono", monospace', ['DejaVu Sans Mono'], '"DejaVu Sans Mono", monospace'],
      ['"Face, with comma", serif', ['Face, with comma'], '"Face, with comma", serif'],
      ['inherit', [], 'inherit'],
      // Nothing left to show in: the stack stays as it was.
      ['Menlo, Consolas', [], 'Menlo, Consolas'],
      ['Roboto, sans-serif', ['Roboto'], 'Roboto, sans-serif'],
    ];
    const got = await view.page.evaluate((rows) => rows.map(([stack, faces]) =>
      fontStack(stack, (face) => faces.includes(face))), cases);
    assert.deepEqual(got, cases.map((row) => row[2]));
  });

  it('drops the faces of other systems and measures every stack as its stylesheet writes it', async () => {
    const seen = await view.page.evaluate((stacks) => {
      const probe = (family, text, size) => {
        const span = document.createElement('span');
        span.style.cssText = `position: fixed; white-space: nowrap; font-size: ${size}px`;
        span.style.fontFamily = family;
        span.textContent = text;
        document.body.appendChild(span);
        const width = span.getBoundingClientRect().width;
        span.remove();
        return width;
      };
      const unlike = [];
      for (const stack of stacks) {
        for (const text of ['Prompt builder 0123', 'プロンプトを作成', 'Générateur']) {
          for (const size of [11, 14, 20]) {
            const full = probe(stack, text, size);
            const pruned = probe(fontStack(stack), text, size);
            if (full !== pruned) unlike.push(`${stack} | ${text} | ${size}px: ${full} against ${pruned}`);
          }
        }
      }
      return { unlike, body: getComputedStyle(document.body).fontFamily };
    }, sourceStacks());
    assert.deepEqual(seen.unlike, []);
    for (const face of ['-apple-system', 'BlinkMacSystemFont']) assert.ok(!seen.body.includes(face), seen.body);
    assert.match(seen.body, /sans-serif$/);
  });
});
