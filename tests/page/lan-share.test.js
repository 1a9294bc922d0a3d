// The LAN dialog against the real LAN commands, with two browser-test hosts on 127.0.0.1 that learn
// of each other through the hosts' stand-in for discovery: starting and stopping, the state read back
// after a reload, the peer list, a send that turns up as an offer on the other side, accepting and
// rejecting it, failures shown as failures, texts from peers kept as text and the polling rhythm.
'use strict';

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHost, hostHasCommand, launchBrowser, closeAll, openPage, reloadPage } = require('./harness');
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
  const opened = [];

  before(async () => {
    alpha = await startHost({ args: ['--device-name', 'Alpha'] });
    beta = await startHost({ args: ['--device-name', MARKUP_NAME] });
    browser = await launchBrowser();
    // Every LAN command exists: a host without them is a failure, never a reason to skip.
    assert.ok(await hostHasCommand(alpha, 'get_lan_sharing_status', {}), 'the host does not answer the LAN commands');
  });
  after(() => closeAll(browser, alpha, beta));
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

  // Both hosts sharing, each listing the other.
  async function shareBoth() {
    for (const host of [alpha, beta]) assert.equal((await host.invoke('start_lan_sharing')).ok.success, true);
    await introduce();
  }

  async function openDialog(page) {
    await page.click('#btnLanShare');
    await page.waitForSelector('#lanShareModal.modal-visible');
  }

  // Each host learns of the other under its device name on 127.0.0.1, as discovery would tell it.
  async function introduce() {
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

  it('starts and stops once per click, the toggle disabled while waiting, and follows the backend after a reload', async () => {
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

  it('writes its toggle and status anew at each change of language, sharing or not', async () => {
    const { page } = await open(alpha);
    await openDialog(page);
    const texts = { ja: [['共有停止', '共有中'], ['共有開始', '停止中']], en: [['Stop Sharing', 'Active'], ['Start Sharing', 'Inactive']],
      fr: [['Arrêter le partage', 'Actif'], ['Démarrer le partage', 'Inactif']] };
    // Started in the page's first language, stopped in the last one it switched to.
    for (const [sharing, message] of [[true, 'LAN共有を開始しました'], [false, 'LAN sharing stopped']]) {
      assert.deepEqual(await messageOf(page, () => page.click('#btnToggleSharing')), { text: message, type: 'success' });
      for (const locale of ['fr', 'ja', 'en']) {
        await page.evaluate((l) => i18n.setLocale(l), locale);
        const { text, status } = await toggleState(page);
        assert.deepEqual([text, status], texts[locale][sharing ? 0 : 1], `${locale}, sharing: ${sharing}`);
      }
    }
  });

  it('lists peers as text, sends the workspace, and the other side accepts it into the same blocks and prompt', async () => {
    const sender = await open(beta);
    const receiver = await open(alpha);
    await sender.page.evaluate((chains) => window.__load(chains), CHAIN);

    // Both users start sharing in their dialogs.
    for (const { page } of [sender, receiver]) {
      await openDialog(page);
      assert.deepEqual(await messageOf(page, () => page.click('#btnToggleSharing')), { text: 'LAN共有を開始しました', type: 'success' });
    }
    await introduce();
    await sender.page.waitForSelector('#lanPeerList .lan-peer-item');
    assert.deepEqual(await sender.page.evaluate(() => [...document.querySelectorAll('#lanPeerList .lan-peer-item')].map((row) => ({
      id: row.dataset.peerId, name: row.querySelector('.lan-peer-name').textContent,
      address: row.querySelector('.lan-peer-address').textContent, button: row.querySelector('.lan-send-btn').textContent }))),
    [{ id: 'alpha-id', name: 'Alpha', address: `127.0.0.1:${(await status(alpha)).port}`, button: '送信' }]);

    // The receiver lists the sender under the name it gives itself, as text.
    await receiver.page.waitForFunction((name) => [...document.querySelectorAll('#lanPeerList .lan-peer-name')]
      .some((node) => node.textContent === name), MARKUP_NAME);

    const sent = nextMessage(sender.page, await sender.page.evaluate(() => window.__messages.length));
    await sender.page.click('#lanPeerList .lan-send-btn');
    await receiver.page.waitForSelector('#lanPendingTransfers .lan-transfer-item', { state: 'attached' });
    assert.deepEqual(await receiver.page.evaluate(() => {
      const row = document.querySelector('#lanPendingTransfers .lan-transfer-item');
      return { heading: document.querySelector('#lanPendingTransfers h4').textContent,
        name: row.querySelector('.lan-transfer-name').textContent,
        from: row.querySelector('.lan-transfer-from').textContent,
        size: /^\d+(\.\d)? (B|KB)$/.test(row.querySelector('.lan-transfer-size').textContent),
        shown: document.getElementById('lanPendingTransfers').style.display };
    }), { heading: '受信待ち', name: 'Untitled.moskel', from: `送信元: ${MARKUP_NAME} (127.0.0.1)`, size: true, shown: 'block' });

    const received = await messageOf(receiver.page, () => receiver.page.click('.lan-accept-btn'));
    assert.deepEqual(received, { text: 'プロジェクトを受信しました', type: 'success' });
    assert.deepEqual(await sent, { text: 'プロジェクトを送信しました', type: 'success' });
    assert.equal(await receiver.page.evaluate(() => document.getElementById('lanShareModal').classList.contains('modal-visible')), false);
    const read = (page) => page.evaluate(() => ({ chains: window.__chains(), dsl: getWorkspaceCode() }));
    assert.deepEqual(await read(receiver.page), await read(sender.page));
    for (const view of [sender, receiver]) assert.equal(await view.page.evaluate(() => window.__injected), undefined);
  });

  it('offers no peer to send to once sharing is stopped, even when a peer answer comes after the stop', async () => {
    await shareBoth();
    const { page } = await open(beta);
    await openDialog(page);
    await page.waitForSelector('#lanPeerList .lan-send-btn');
    // A peer request still out when the user stops.
    await page.evaluate(() => {
      let release;
      window.__hold = { cmd: 'get_lan_peers', promise: new Promise((r) => { release = r; }) };
      window.__release = release;
    });
    const asked = await count(page, 'get_lan_peers');
    await page.click('#btnRefreshPeers');
    await page.waitForFunction((n) => window.__calls.filter((c) => c === 'get_lan_peers').length > n, asked);
    assert.deepEqual(await messageOf(page, () => page.click('#btnToggleSharing')), { text: 'LAN共有を停止しました', type: 'success' });
    const answered = await page.evaluate(() => window.__answered.filter((c) => c === 'get_lan_peers').length);
    await page.evaluate(() => window.__release());
    await page.waitForFunction((n) => window.__answered.filter((c) => c === 'get_lan_peers').length > n, answered);
    assert.equal(await page.locator('#lanPeerList .lan-send-btn').count(), 0);
    assert.equal(await page.textContent('#lanPeerList .lan-no-peers'), 'ピアが見つかりません');
  });

  it('shows a reject, an unreadable workspace and a failed reject as what they are', async () => {
    await shareBoth();
    const receiver = await open(alpha);
    await receiver.page.evaluate((chains) => window.__load(chains), CHAIN);
    const before = await receiver.page.evaluate(() => window.__chains());
    const port = (await status(alpha)).port;
    const offer = (name, data) => beta.invoke('send_project_to_peer',
      { peerAddress: '127.0.0.1', peerPort: port, projectName: name, projectData: data });
    await openDialog(receiver.page);

    const rejected = offer('Refused', '{}');
    await receiver.page.waitForSelector('.lan-reject-btn');
    assert.deepEqual(await messageOf(receiver.page, () => receiver.page.click('.lan-reject-btn')), { text: '転送を拒否しました', type: 'success' });
    assert.equal((await rejected).ok.success, false);
    await receiver.page.waitForFunction(() => document.getElementById('lanPendingTransfers').style.display === 'none');

    // With unsaved work the user is asked before the offer is taken: "no" leaves it waiting.
    const unreadable = offer('Broken', 'not a workspace');
    await receiver.page.waitForSelector('.lan-accept-btn');
    await receiver.page.evaluate(() => window.projectManager.markDirty());
    await fetch(new URL('/__test/dialogs', alpha.url), { method: 'DELETE' });
    await alpha.post('/__test/dialogs', { answers: [false] });
    await receiver.page.evaluate(() => window.lanShareManager.acceptTransfer(document.querySelector('.lan-accept-btn').dataset.offerId));
    const asked = (await alpha.get('/__test/dialogs')).requests.filter((r) => r.kind === 'confirm');
    assert.deepEqual(asked.map((r) => r.message), ['現在のプロジェクトには未保存の変更があります。ワークスペースを置き換えますか？']);
    await receiver.page.evaluate(() => window.lanShareManager.checkPendingTransfers());
    assert.equal(await count(receiver.page, 'accept_transfer'), 0);
    assert.equal(await receiver.page.locator('.lan-accept-btn').count(), 1);

    // "Yes", and the text turns out unreadable: a failure, the workspace as it was, the dialog open.
    await alpha.post('/__test/dialogs', { answers: [true] });
    const shown = await messageOf(receiver.page, () => receiver.page.click('.lan-accept-btn'));
    assert.equal(shown.type, 'error');
    assert.equal((await unreadable).ok.success, true);
    assert.deepEqual(await receiver.page.evaluate(() => window.__chains()), before);
    assert.equal(await receiver.page.evaluate(() => document.getElementById('lanShareModal').classList.contains('modal-visible')), true);

    const gone = await messageOf(receiver.page, () => receiver.page.evaluate(() => window.lanShareManager.rejectTransfer('no-such-offer')));
    assert.equal(gone.type, 'error');

    // A blank workspace sends nothing.
    await receiver.page.evaluate(() => workspace.clear());
    const calls = await count(receiver.page, 'send_project_to_peer');
    const blank = await messageOf(receiver.page, () => receiver.page.evaluate((p) => window.lanShareManager.sendToPeer('x', '127.0.0.1', p), port));
    assert.deepEqual(blank, { text: 'プロンプトがありません。先にプロンプトを作成してください。', type: 'error' });
    assert.equal(await count(receiver.page, 'send_project_to_peer'), calls);
  });

  it('polls peers at once and every 3 s, offers every 2 s, only while open and sharing', async () => {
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

  it('never shows an answered offer with live buttons, after its answer or on reopening', async () => {
    await shareBoth();
    const { page } = await open(alpha);
    await page.clock.install();  // no poll comes by itself: only what the dialog itself does counts
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const port = (await status(alpha)).port;
    const offer = (name, data) => beta.invoke('send_project_to_peer',
      { peerAddress: '127.0.0.1', peerPort: port, projectName: name, projectData: data });
    const listed = async () => {
      let offers = [];
      while (offers.length === 0) offers = (await alpha.invoke('get_pending_transfers')).ok.offers;
      await page.evaluate(() => window.lanShareManager.checkPendingTransfers());
      return offers[0].id;
    };
    const rows = () => page.locator('#lanPendingTransfers .lan-transfer-item').count();
    await openDialog(page);

    // An accept that fails keeps the dialog open; the answered offer's row goes with the answer.
    const broken = offer('Broken', 'not a workspace');
    await listed();
    assert.equal(await rows(), 1);
    assert.equal((await messageOf(page, () => page.click('.lan-accept-btn'))).type, 'error');
    assert.equal((await broken).ok.success, true);
    assert.equal(await rows(), 0);

    // An offer answered while the dialog is closed is not shown again when it reopens.
    const later = offer('Later', '{}');
    const id = await listed();
    assert.equal(await rows(), 1);
    await page.keyboard.press('Escape');
    assert.equal((await alpha.invoke('reject_transfer', { offerId: id })).ok.success, true);
    await openDialog(page);
    assert.equal(await rows(), 0);
    assert.equal((await later).ok.success, false);
  });

  it('formats sizes and asks nothing on Refresh while sharing is off', async () => {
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
