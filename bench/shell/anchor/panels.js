// What both anchors share: the bridge as the program's page finds it, and the last step of a
// change, which writes the three panels as text and then tells whoever waits for the refresh.
'use strict';

const invoke = window.__HOST_INTERNALS__.invoke;
window.aiSendManager = { updateSendButton() {} };

function getLocale() {
  return 'ja';
}

async function updatePreview(text) {
  const answer = await invoke('greet', { name: text });
  document.getElementById('promptPreview').textContent = text;
  document.getElementById('validationResult').textContent = String(answer).length + ' characters checked';
  document.getElementById('patternSuggestions').textContent = 'no pattern';
  window.aiSendManager.updateSendButton();
}
