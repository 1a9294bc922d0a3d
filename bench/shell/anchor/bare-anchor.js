// No editor: the one block the benchmark edits is one SVG text, and its change goes straight to
// the panels. The names are the editor page's, so the same measurement drives both.
'use strict';

const word = document.getElementById('word');
const block = {
  setFieldValue(text) {
    word.textContent = text;
    updatePreview(text);
  },
};
const workspace = { getAllBlocks: () => [block], getTopBlocks: () => [block] };

function getWorkspaceCode() {
  return word.textContent;
}
// Its last script may run before the benchmark's inspector attaches, which then misses the line:
// the page keeps the moment too.
performance.mark('Start-up complete');
console.log('Start-up complete');
