// Shared pieces of the block tests: chain states for the editor's serialization, a mouse drag
// and the page errors a page has reported.
'use strict';

// A chain state for the editor's serialization: entries are a type or [type, TEXT field value].
function chainState(entries) {
  let state = null;
  for (const entry of [...entries].reverse()) {
    const [type, text] = Array.isArray(entry) ? entry : [entry];
    const block = { type };
    if (text !== undefined) block.fields = { TEXT: text };
    if (state) block.next = { block: state };
    state = block;
  }
  return state;
}

async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
  await page.mouse.move(to.x, to.y, { steps: 4 });
  await page.mouse.up();
}

function pageErrors(opened) {
  return opened.messages.filter((m) => m.type === 'pageerror').map((m) => m.text);
}

module.exports = { chainState, drag, pageErrors };
