// Closing the desktop program's window. With unsaved blocks the close brings up the leave question;
// a further close while it is up is the same question, never a yes; "Stay on Page" (also Enter, or
// closing the question itself) keeps the window with its blocks, and only "Leave Page" ends the
// program. Text still being typed, into a block or into the wizard editor, is unsaved work too.
// With nothing unsaved the first close ends it, and a call still waiting on the page fails with the
// program's end; so it does at once while LAN sharing runs and a send waits on a peer that never
// answers, and while an open, save or folder dialog is still up (it is answered as cancelled and
// goes with the window).
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const {
  startApp, waitFor, waitInPage, windowOrigin, windowTitled, typeInto, dropFirstToolboxBlock, openBlockTextEditor,
  requestClose, ending, whileRunning, openSavedWord,
} = require('./app-driver');

const APP = process.env.MOSKEL_APP;

const STARTED = `typeof workspace !== 'undefined' && workspace !== null &&
  !!document.querySelector('.blocklyToolboxCategory')`;
const ONE_UNSAVED_BLOCK = `workspace.getAllBlocks(false).length === 1 && projectManager.hasUnsavedChanges()`;

// The window id of the program's leave question on the screen, or '' when there is none.
function question(pid) {
  return windowTitled(pid, 'Leave Page');
}

// Closes the window, answers the leave question "Stay on Page" (its default, Enter) and waits for
// `kept` to hold in the page of the program, still running.
async function closeAndStay(app, windowId, what, kept) {
  requestClose(windowId);
  const asked = await whileRunning(app, `the leave question for ${what}`, () => question(app.child.pid));
  typeInto(asked, 'Return');
  await whileRunning(app, 'the question to go', () => question(app.child.pid) === '');
  await waitInPage(app.page, `${what} after "Stay on Page"`, kept);
  assert.equal(app.child.exitCode, null, 'the program is still running');
}

// A block dragged from the toolbox into the workspace with the real mouse: a change the user made.
async function dropBlock(page, origin) {
  await dropFirstToolboxBlock(page, origin);
  await waitInPage(page, 'the dropped block to count as unsaved', ONE_UNSAVED_BLOCK);
}

// Edits left open when the window's close button is pressed: [what, how the page gets there (given
// the app, its window and a folder of its own), the keys typed, the page while the edit is still
// open, the page after "Stay on Page"].
const OPEN_EDITS = [
  ['text typed into a block of a saved project', async ({ page }, origin, dir) => {
    await openSavedWord(page, path.join(dir, 'Word.moskel'));
    await waitInPage(page, 'the saved project', `getWorkspaceCode() === '_N:Word' && !projectManager.hasUnsavedChanges()`);
    await openBlockTextEditor(page, origin);
  }, ['shift+a', 'shift+b', 'shift+c'],
  `Blockly.WidgetDiv.isVisible() && workspace.getAllBlocks(false)[0].getFieldValue('TEXT') === 'ABC'`,
  `workspace.getAllBlocks(false)[0].getFieldValue('TEXT') === 'ABC' && projectManager.hasUnsavedChanges()`],
  ['a new wizard\'s name in the wizard editor', async ({ page }) => {
    await waitInPage(page, 'the wizard editor', 'Boolean(window.wizardEditor && wizardEditor.instance.modal)');
    await page.evaluate('(wizardEditor.showEditor(null), 1)');
    await waitInPage(page, 'the name field focused', `document.activeElement === document.getElementById('wizardEditorName')`);
  }, ['t', 'r', 'i', 'p'],
  `document.getElementById('wizardEditorName').value === 'trip'`,
  `document.getElementById('wizardEditorModal').classList.contains('modal-visible') &&
    document.getElementById('wizardEditorName').value === 'trip'`],
];

// Editor dialogs holding what their own Save, Add or Apply would keep: [what, how it opens with its
// field focused (evaluated in the page), the keys typed (null: a change made through the page, as a
// colour comes from a native picker), the page with the edit, how the dialog is left afterwards].
const EDITOR_DIALOGS = [
  ['a saved template\'s name in the template editor', `(() => {
    const top = Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 0, y: 0 }, workspace);
    const id = templateManager.saveTemplate('Greeting', top).id;
    workspace.clear();
    templateManager.showTemplateEditor(id);
    return document.activeElement.id === 'templateName';
  })()`, ['End', 's'], `document.getElementById('templateName').value === 'Greetings'`, 'templateEditor.hideModal()'],
  ['a tag typed into the tag editor', `(projectIndex.addToIndex({ metadata: { name: 'Report', tags: [] } }, '/tmp/report.moskel'),
    projectSidebar.showTagEditor('/tmp/report.moskel'), document.activeElement.id === 'newTagInput')`,
  ['w', 'o', 'r', 'k'], `document.getElementById('newTagInput').value === 'work'`, 'projectSidebar.hideTagEditor()'],
  ['a category name typed into the category editor', `(categoryEditor.showModal(), document.activeElement.id === 'newCategoryName')`,
    ['h', 'o', 'm', 'e'], `document.getElementById('newCategoryName').value === 'home'`, 'categoryEditor.hideModal()'],
  ['a template name typed into the save-as-template question', `(showTemplateNameModal(() => {}),
    document.activeElement.id === 'templateNameInput')`, ['n', 'o', 't', 'e'],
  `document.getElementById('templateNameInput').value === 'note'`, `document.getElementById('btnCancelTemplateName').click()`],
  ['a colour picked and not applied in the colour editor', `(colorThemeManager.showModal(),
    colorThemeManager.handleColorChange('--bg-primary', '#123456'), true)`, null,
  `document.getElementById('colorThemeModal').classList.contains('modal-visible') &&
    colorThemeManager.pendingChanges[colorThemeManager.currentEditMode]['--bg-primary'] === '#123456'`,
  'colorThemeManager.hideModal()'],
];

// A system bus and an mDNS responder of the test's own, in its network namespace (loopback only):
// { env, stop }, with `env` pointing the program at that bus.
async function startResponder(dir) {
  fs.chmodSync(dir, 0o755);  // the responder runs as its own user
  const bus = path.join(dir, 'bus');
  const daemons = [spawn('dbus-daemon', ['--system', '--nofork', '--nopidfile', `--address=unix:path=${bus}`],
    { stdio: 'ignore' })];
  const stop = () => { for (const daemon of daemons) if (daemon.exitCode === null) daemon.kill('SIGTERM'); };
  try {
    await waitFor('the system bus', () => fs.existsSync(bus));
    fs.writeFileSync(path.join(dir, 'avahi.conf'), '[server]\nhost-name=moskel-closing\nuse-ipv4=yes\nuse-ipv6=no\n' +
      'allow-interfaces=lo\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n');
    const log = path.join(dir, 'avahi.log');
    // Its pid file has a fixed path: it gets a /run of its own.
    daemons.push(spawn('unshare', ['-m', 'sh', '-c', 'mount -t tmpfs -o mode=755 tmpfs /run && mkdir /run/avahi-daemon && ' +
      `exec avahi-daemon -f ${path.join(dir, 'avahi.conf')} --no-chroot --no-rlimits >${log} 2>&1`],
    { stdio: 'ignore', env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${bus}` } }));
    await waitFor('the mDNS responder', () => {
      if (daemons[1].exitCode !== null) throw new Error(`the responder ended: ${fs.readFileSync(log, 'utf8')}`);
      return fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('Server startup complete');
    });
  } catch (error) {
    stop();
    throw error;
  }
  return { env: { DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${bus}` }, stop };
}

// A peer on 127.0.0.1 that takes connections and never says a word; `greeted` settles once a
// greeting has arrived.
function silentPeer() {
  let greeted;
  const arrived = new Promise((resolve) => { greeted = resolve; });
  const sockets = [];
  const server = net.createServer((socket) => {
    sockets.push(socket);
    socket.on('data', () => greeted());
    socket.on('error', () => {});
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    port: server.address().port,
    greeted: arrived,
    close: () => { for (const socket of sockets) socket.destroy(); server.close(); },
  })));
}

// The file dialogs a close may find on the screen: [command, its arguments, the dialog's title].
const FILE_DIALOGS = [
  ['show_open_dialog', {}, 'Open Project'],
  ['show_save_dialog', { defaultName: 'Untitled.moskel' }, 'Save Project'],
  ['show_folder_dialog', {}, 'Select Folder to Scan'],
];

describe('closing the desktop window', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  it('keeps unsaved blocks through a second close and "Stay on Page", and ends on "Leave Page"', async () => {
    const app = await startApp(APP);
    try {
      const { page, child } = app;
      await waitInPage(page, 'the start-up', STARTED);
      const origin = windowOrigin(child.pid);
      await dropBlock(page, origin);

      requestClose(origin.id);
      const first = await whileRunning(app, 'the leave question', () => question(child.pid));
      requestClose(origin.id);  // pressed again while the question is up
      typeInto(first, 'Return');  // the default answer
      await whileRunning(app, 'the question to go', () => question(child.pid) === '');
      await waitInPage(page, 'the page with its block after "Stay on Page"', ONE_UNSAVED_BLOCK);
      assert.equal(child.exitCode, null, 'the program is still running');

      // Closing the question itself answers it as "Stay on Page" too.
      requestClose(origin.id);
      const second = await whileRunning(app, 'the leave question again', () => question(child.pid));
      requestClose(second);
      await whileRunning(app, 'the question to go', () => question(child.pid) === '');
      await waitInPage(page, 'the page with its block after the question was closed', ONE_UNSAVED_BLOCK);
      assert.equal(child.exitCode, null, 'the program is still running');

      requestClose(origin.id);
      const third = await whileRunning(app, 'the leave question once more', () => question(child.pid));
      typeInto(third, 'alt+l');  // "Leave Page"
      assert.deepEqual(await ending(app), { code: 0, signal: null });
    } finally {
      await app.stop();
    }
  });

  for (const [what, reach, keys, typed, kept] of OPEN_EDITS) {
    it(`asks before ${what} is dropped, its editor still open, and keeps it on "Stay on Page"`, async () => {
      const app = await startApp(APP);
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-closing-'));
      try {
        const { page, child } = app;
        await waitInPage(page, 'the start-up', STARTED);
        const origin = windowOrigin(child.pid);
        // The keys go where the page's focus is; the window takes the keyboard once, before the
        // editor opens, so that no change of focus ends the edit.
        execFileSync('xdotool', ['windowfocus', '--sync', origin.id]);
        await reach(app, origin, dir);
        execFileSync('xdotool', ['key', ...keys]);
        await waitInPage(page, 'the typed text', typed);

        await closeAndStay(app, origin.id, 'the typed text', kept);
      } finally {
        await app.stop();
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }

  it('asks before the edits of each editor dialog are dropped, keeps them on "Stay on Page", and ends with an editor open untouched', async () => {
    const app = await startApp(APP);
    try {
      const { page, child } = app;
      await waitInPage(page, 'the start-up', STARTED);
      const origin = windowOrigin(child.pid);
      for (const [what, open, keys, edited, leave] of EDITOR_DIALOGS) {
        execFileSync('xdotool', ['windowfocus', '--sync', origin.id]);
        await waitInPage(page, `the dialog for ${what}`, open);
        if (keys) execFileSync('xdotool', ['key', ...keys]);
        await waitInPage(page, what, edited);

        await closeAndStay(app, origin.id, what, edited);
        await page.evaluate(`(${leave}, 1)`);
      }
      // Opened and left as it was, an editor holds nothing to lose.
      await waitInPage(page, 'the template editor untouched', `(templateManager.showTemplateEditor(templateManager.getTemplates()[0].id),
        document.getElementById('templateEditorModal').classList.contains('modal-visible'))`);
      requestClose(origin.id);
      assert.deepEqual(await ending(app), { code: 0, signal: null });
    } finally {
      await app.stop();
    }
  });

  it('ends at the first close when nothing is unsaved, and a call still waiting says so', async () => {
    const app = await startApp(APP);
    try {
      await waitInPage(app.page, 'the start-up', STARTED);
      assert.equal(await app.page.evaluate('projectManager.hasUnsavedChanges()'), false);
      const waiting = app.page.evaluate('new Promise(() => {})');  // never settles in the page
      waiting.catch(() => {});  // judged below
      // Answered in order: once a later call has its answer, the page has taken the waiting one.
      await app.page.evaluate('true');
      requestClose(windowOrigin(app.child.pid).id);
      assert.deepEqual(await ending(app), { code: 0, signal: null });
      await assert.rejects(waiting, { message: /^the program ended \(\{"code":0,"signal":null\}\) while waiting for Runtime\./ });
      // A wait on the page of a program that has ended ends at once, and says why.
      await assert.rejects(waitInPage(app.page, 'a block', 'false'),
        { message: /^a block cannot happen: the program ended \(\{"code":0,"signal":null\}\) before Runtime\./ });
    } finally {
      await app.stop();
    }
  });

  // As a program that meets an X server just as it resets: the start is given up when it ends.
  it('gives up its start at once when the program ends before its window opens', async () => {
    await assert.rejects(startApp(APP, { env: { DISPLAY: ':65535' } }),
      { message: /^the program's page to be inspectable cannot happen: the program ended early \(\{"code":[1-9]/ });
  });

  it('ends at once while LAN sharing runs and a send waits on a peer that never answers', async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-closing-lan-'));
    const responder = await startResponder(dir);
    const peer = await silentPeer();
    let app;
    try {
      app = await startApp(APP, { env: responder.env });
      await waitInPage(app.page, 'the start-up', STARTED);
      const started = await app.page.evaluate(`invoke('start_lan_sharing', {})`);
      assert.equal(started.success, true, JSON.stringify(started));
      // Not awaited: the send waits for the peer's greeting, for a minute.
      await app.page.evaluate(`(invoke('send_project_to_peer', { peerAddress: '127.0.0.1', peerPort: ${peer.port},
        projectName: 'p', projectData: 'd' }).catch(() => {}), 1)`);
      await whileRunning(app, 'the greeting to reach the peer', () => peer.greeted.then(() => true));
      const closed = performance.now();
      requestClose(windowOrigin(app.child.pid).id);
      assert.deepEqual(await ending(app), { code: 0, signal: null });
      // As long as it takes with nothing waiting, on a loaded machine; far from the peer's minute.
      const took = performance.now() - closed;
      assert.ok(took < 20000, `the program took ${Math.round(took)} ms to end`);
    } finally {
      if (app) await app.stop();
      peer.close();
      responder.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  for (const [command, args, title] of FILE_DIALOGS) {
    it(`ends at once while the "${title}" dialog is still up`, async () => {
      const app = await startApp(APP);
      try {
        await waitInPage(app.page, 'the start-up', STARTED);
        // Found while it is the program's only window.
        const main = windowOrigin(app.child.pid).id;
        // Not awaited: the dialog waits on the user.
        await app.page.evaluate(`(invoke('${command}', ${JSON.stringify(args)}).catch(() => {}), 1)`);
        await whileRunning(app, `the "${title}" dialog`, () => windowTitled(app.child.pid, title));
        const closed = performance.now();
        requestClose(main);
        assert.deepEqual(await ending(app), { code: 0, signal: null });
        // As long as it takes with nothing waiting, on a loaded machine; a dialog left waiting
        // keeps the program from ever ending.
        const took = performance.now() - closed;
        assert.ok(took < 20000, `the program took ${Math.round(took)} ms to end`);
      } finally {
        await app.stop();
      }
    });
  }
});
