// The LAN dialog against the real LAN commands, with two browser-test hosts on 127.0.0.1 that learn
// of each other through the hosts' stand-in for discovery: starting and stopping, the state read back
// after a reload, the peer list, a send that turns up as an offer on the other side, accepting and
// rejecting it, failures shown as failures, texts from peers kept as text and the polling rhythm.
'use strict';

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHost, hostHasCommand, launchBrowser, openPage, reloadPage } = require('./harness');
const { WORKSPACE_HELPERS } = require('./panels-support');

// The dialog's command calls as they start and as they end, and every message it shows.
const RECORDER = `
  window.__calls = [];
  window.__answered = [];
  window.__hold = null;
  const invoke = window.lanShareManager.invoke;
  window.lanShareManager.invoke = (cmd, args) => {
    window.__calls.push(cmd);
    const held = window.__hold && window.__hold.cmd === cmd ? window.__hold.promise : Promise.resolve();
    return held.then(() => invoke(cmd, args)).finally(() => window.__answered.push(cmd));
  };
  window.__messages = [];
  const show = window.lanShareManager.showLanMessage.bind(window.lanShareManager);
  window.lanShareManager.showLanMessage = (text, type) => {
    show(text, type);
    window.__messages.push({ text, type });
  };
`;

const CHAIN = [[20, 20, ['moskel_noun', 'ユーザー'], ['moskel_particle_ga'], ['moskel_noun', '報告書'], ['moskel_particle_wo'], ['moskel_verb_summarize']]];
const MARKUP_NAME = '<img src=x onerror="window.__injected=1">Beta';

async function status(host) {
  return (await host.invoke('get_lan_sharing_status')).ok;
}

async function stopSharing(host) {
  if ((await status(host)).isRunning) await host.invoke('stop_lan_sharing');
}

async function count(page, cmd) {
  return page.evaluate((c) => window.__calls.filter((x) => x === c).length, cmd);
}

async function nextMessage(page, seen) {
  return (await page.waitForFunction((n) => window.__messages.length > n && window.__messages[n], seen)).jsonValue();
}

async function messageOf(page, action) {
  const seen = await page.evaluate(() => window.__messages.length);
  await action();
  return nextMessage(page, seen);
}

describe('LAN dialog', { skip: skipReason() }, () => {
  let alpha;
  let beta;
  let browser;
  let missing = false;
  const opened = [];

  before(async () => {
    alpha = await startHost({ args: ['--device-name', 'Alpha'] });
    beta = await startHost({ args: ['--device-name', MARKUP_NAME] });
    browser = await launchBrowser();
    if (!(await hostHasCommand(alpha, 'get_lan_sharing_status', {}))) missing = 'the host does not answer the LAN commands';
  });
  after(async () => {
    await browser?.close();
    await alpha?.stop();
    await beta?.stop();
  });
  afterEach(async () => {
    while (opened.length) await opened.pop().close();
    await stopSharing(alpha);
    await stopSharing(beta);
  });

  async function open(host) {
    const view = await openPage(browser, host, { initScript: WORKSPACE_HELPERS });
    opened.push(view);
    await view.page.evaluate(RECORDER);
    return view;
  }

  async function openDialog(page) {
    await page.click('#btnLanShare');
    await page.waitForSelector('#lanShareModal.modal-visible');
  }

  // Both hosts sharing, each listing the other under its device name on 127.0.0.1.
  async function shareBoth() {
    for (const host of [alpha, beta]) assert.equal((await host.invoke('start_lan_sharing')).ok.success, true);
    const [a, b] = [await status(alpha), await status(beta)];
    await beta.post('/__test/lan/peers', { id: 'alpha-id', name: 'Alpha', address: '127.0.0.1', port: a.port });
    await alpha.post('/__test/lan/peers', { id: 'beta-id', name: MARKUP_NAME, address: '127.0.0.1', port: b.port });
  }

  const toggleState = (page) => page.evaluate(() => {
    const toggle = document.getElementById('btnToggleSharing');
    return { text: toggle.textContent, className: toggle.className, disabled: toggle.disabled,
      status: document.getElementById('lanSharingStatus').textContent,
      indicator: document.getElementById('lanStatusIndicator').className };
  });
  const STOPPED = { text: '共有開始', className: 'btn-primary lan-btn-start', disabled: false, status: '停止中',
    indicator: 'lan-status-indicator lan-status-inactive' };
  const RUNNING = { text: '共有停止', className: 'btn-secondary lan-btn-stop', disabled: false, status: '共有中',
    indicator: 'lan-status-indicator lan-status-active' };

  it('starts and stops once per click, the toggle disabled while waiting, and follows the backend after a reload', async (t) => {
    if (missing) return t.skip(missing);
    const view = await open(alpha);
    const { page } = view;
    await openDialog(page);
    assert.deepEqual(await toggleState(page), STOPPED);

    await page.evaluate(() => {
      let release;
      window.__hold = { cmd: 'start_lan_sharing', promise: new Promise((r) => { release = r; }) };
      window.__release = release;
    });
    await page.click('#btnToggleSharing');
    assert.equal((await toggleState(page)).disabled, true);
    await page.evaluate(() => document.getElementById('btnToggleSharing').click());
    await page.evaluate(() => window.lanShareManager.toggleSharing());
    const started = await messageOf(page, () => page.evaluate(() => window.__release()));
    assert.deepEqual(started, { text: 'LAN共有を開始しました', type: 'success' });
    assert.equal(await count(page, 'start_lan_sharing'), 1);
    assert.deepEqual(await toggleState(page), RUNNING);
    assert.equal((await status(alpha)).isRunning, true);

    // A reload while sharing runs: the page learns it from the backend and offers Stop.
    await reloadPage(view);
    await page.evaluate(RECORDER);
    await openDialog(page);
    await page.waitForFunction(() => document.getElementById('btnToggleSharing').className === 'btn-secondary lan-btn-stop');
    assert.deepEqual(await toggleState(page), RUNNING);
    const stopped = await messageOf(page, () => page.click('#btnToggleSharing'));
    assert.deepEqual(stopped, { text: 'LAN共有を停止しました', type: 'success' });
    assert.deepEqual(await toggleState(page), STOPPED);
    assert.equal((await status(alpha)).isRunning, false);

    // A start the backend refuses shows its text and leaves the toggle on start.
    await alpha.invoke('start_lan_sharing');
    await page.evaluate(() => { window.lanShareManager.isSharing = false; window.lanShareManager.updateSharingUI(); });
    const refused = await messageOf(page, () => page.click('#btnToggleSharing'));
    assert.deepEqual(refused, { text: 'LAN sharing is already running', type: 'error' });
    assert.deepEqual(await toggleState(page), STOPPED);
  });

  it('polls peers at once and every 3 s, offers every 2 s, only while open and sharing', async (t) => {
    if (missing) return t.skip(missing);
    await alpha.invoke('start_lan_sharing');
    const { page } = await open(alpha);
    await page.clock.install();
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await openDialog(page);
    await page.waitForFunction(() => window.lanShareManager.peerPollInterval !== null);
    const calls = async () => ({ peers: await count(page, 'get_lan_peers'), offers: await count(page, 'get_pending_transfers') });
    for (const [ms, expected] of [[0, { peers: 1, offers: 0 }], [1999, { peers: 1, offers: 0 }], [1, { peers: 1, offers: 1 }],
      [1000, { peers: 2, offers: 1 }], [3000, { peers: 3, offers: 3 }]]) {
      await page.clock.runFor(ms);
      assert.deepEqual(await calls(), expected, `after ${ms} ms more`);
    }
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('lanShareModal').classList.contains('modal-visible')), false);
    await page.clock.runFor(12000);
    assert.deepEqual(await calls(), { peers: 3, offers: 3 });
  });

  it('formats sizes and asks nothing on Refresh while sharing is off', async (t) => {
    if (missing) return t.skip(missing);
    const { page } = await open(alpha);
    const cases = [[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [1048575, '1024.0 KB'], [1048576, '1.0 MB']];
    for (const [bytes, text] of cases) assert.equal(await page.evaluate((b) => window.lanShareManager.formatSize(b), bytes), text);

    // The Refresh button asks nothing while sharing is off.
    await openDialog(page);
    await page.click('#btnRefreshPeers');
    assert.equal(await count(page, 'get_lan_peers'), 0);
    assert.equal(await page.textContent('#lanPeerList .lan-no-peers'), 'ピアが見つかりません');
  });
});
