// The project index and the project sidebar through the real command table: the index's rules as
// one table of cases, a folder scan found again by search, tag and favourite after a reload,
// opening with unsaved changes and with a file the editor refuses, the tag editor, tags kept through
// reopening, saving and a restart, and the collapsed state kept across reloads.
'use strict';

const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { skipReason, startHostAndBrowser, closeAll, openPage, reloadPage, settle } = require('./harness');

const KEY = 'moskel-project-index';

// Each case runs in the page against a fresh manager over an emptied store: [name, stored text or
// null, body run with `m` the manager and `entry(n)` a project record, expected result].
const INDEX_CASES = [
  ['no stored text: empty store, nothing written', null,
    'return [m.index, localStorage.getItem(KEY)];',
    [{ projects: {}, recentOrder: [], allTags: [], favoriteOrder: [] }, null]],
  ['stored null: empty store', 'null',
    'return m.getStats();', { totalProjects: 0, totalTags: 0, recentCount: 0, favoriteCount: 0 }],
  ['stored text that is not JSON: empty store, text kept until a save', '{"projects":',
    'return [m.getStats().totalProjects, localStorage.getItem(KEY)];', [0, '{"projects":']],
  ['members of the wrong kind are dropped, the rest kept', JSON.stringify({
    projects: { a: null, b: { name: 'B', tags: 'x', isFavorite: 'yes' }, __proto__x: 5 },
    recentOrder: 'b', allTags: {}, favoriteOrder: [1, 'b'], extra: true }),
    'return [Object.keys(m.index.projects), m.getProject("b").tags, m.isFavorite("b"), m.index.recentOrder, m.index.favoriteOrder, m.getRecentProjects().length, m.search().length];',
    [['b'], [], false, [], ['b'], 0, 1]],
  ['a path named __proto__ is an ordinary entry', null,
    'm.addToIndex(entry("P"), "__proto__"); const again = new ProjectIndexManager(); return [again.hasProject("__proto__"), again.getProject("__proto__").name, again.hasProject("x")];',
    [true, 'P', false]],
  ['21 paths: the newest 20 recent, all 21 kept', null,
    'for (let i = 0; i < 21; i++) m.addToIndex(entry("p" + i), "/p" + i); return [m.index.recentOrder.length, m.index.recentOrder[0], m.index.recentOrder[19], Object.keys(m.index.projects).length, m.search("p0").length];',
    [20, '/p20', '/p1', 21, 1]],
  ['re-adding moves to the front and keeps the favourite flag', null,
    'm.addToIndex(entry("A"), "/a"); m.addToIndex(entry("B"), "/b"); m.toggleFavorite("/a"); m.addToIndex(entry("A2"), "/a"); return [m.index.recentOrder, m.isFavorite("/a"), m.getProject("/a").name, Object.keys(m.index.projects)];',
    [['/a', '/b'], true, 'A2', ['/a', '/b']]],
  ['empty name and description: Untitled and null; a missing time is stamped', null,
    'm.addToIndex({ metadata: { name: "", description: "", modifiedAt: "" } }, "/u"); const e = m.getProject("/u"); return [e.name, e.description, e.tags, /^\\d{4}-\\d\\d-\\d\\dT.*\\.\\d{3}Z$/.test(e.modifiedAt), e.lastOpened === e.modifiedAt, e.isFavorite];',
    ['Untitled', null, [], true, true, false]],
  ['no project or no path: nothing changes', null,
    'm.addToIndex(null, "/x"); m.addToIndex(entry("X"), ""); m.addToIndex(entry("X")); return [m.getStats().totalProjects, localStorage.getItem(KEY)];',
    [0, null]],
  ['a removed path among the first ten: nine recent', null,
    'for (let i = 0; i < 12; i++) m.addToIndex(entry("p" + i), "/p" + i); m.index.recentOrder.splice(3, 0, "/gone"); return m.getRecentProjects(10).map((e) => e.path);',
    ['/p11', '/p10', '/p9', '/p8', '/p7', '/p6', '/p5', '/p4', '/p3']],
  ['search: trimmed, lower-cased, over name, description and tags, newest first', null,
    'm.addToIndex(entry("My plan", null, [], "2026-01-01T00:00:00Z"), "/1"); m.addToIndex(entry("Other", "a plan for May", [], "2026-03-01T00:00:00.000Z"), "/2"); m.addToIndex(entry("Third", null, ["Plans"], "2026-02-01T00:00:00Z"), "/3"); m.addToIndex(entry("None", "nothing", ["x"], "2026-04-01T00:00:00Z"), "/4"); return [m.search("  Plan  ").map((e) => e.path), m.search().map((e) => e.path), m.search(" ").length];',
    [['/2', '/3', '/1'], ['/4', '/2', '/3', '/1'], 4]],
  ['tag filters: every tag, exact case', null,
    'm.addToIndex(entry("1", null, ["a", "b"]), "/1"); m.addToIndex(entry("2", null, ["a"]), "/2"); m.addToIndex(entry("3", null, ["A", "b"]), "/3"); m.addToIndex(entry("4", null, ["b", "a", "c"]), "/4"); return [m.search("", ["a", "b"]).map((e) => e.path).sort(), m.search("", ["A"]).map((e) => e.path)];',
    [['/1', '/4'], ['/3']]],
  ['allTags: once each in code-unit order', null,
    'm.addToIndex(entry("1", null, ["b", "a"]), "/1"); m.addToIndex(entry("2", null, ["B", "a"]), "/2"); m.addToIndex(entry("3", null, ["Zebra", "apple"]), "/3"); return m.getAllTags();',
    ['B', 'Zebra', 'a', 'apple', 'b']],
  ['copies are shallow; getProject is the stored entry', null,
    'm.addToIndex(entry("A"), "/a"); m.getRecentProjects()[0].name = "changed"; const before = m.getProject("/a").name; m.getProject("/a").name = "direct"; return [before, m.search()[0].name];',
    ['A', 'direct']],
  ['favourites: order of marking, unmarked and removed ones left out', null,
    'for (const p of ["/A", "/B", "/C", "/D"]) m.addToIndex(entry(p), p); for (const p of ["/A", "/B", "/C"]) m.toggleFavorite(p); m.toggleFavorite("/A"); const flag = m.toggleFavorite("/A"); m.toggleFavorite("/D"); m.removeFromIndex("/D"); return [flag, m.getFavoriteProjects().map((e) => e.path), m.toggleFavorite("/none"), m.isFavorite("/D")];',
    [true, ['/B', '/C', '/A'], false, false]],
  ['reorderFavorite: moved, past the end appended, negative from the end', null,
    'for (const p of ["/A", "/B", "/C"]) { m.addToIndex(entry(p), p); m.toggleFavorite(p); } m.reorderFavorite("/C", 0); const first = [...m.index.favoriteOrder]; m.reorderFavorite("/C", 9); const second = [...m.index.favoriteOrder]; m.reorderFavorite("/A", -1); m.reorderFavorite("/none", 0); return [first, second, m.index.favoriteOrder];',
    [['/C', '/A', '/B'], ['/A', '/B', '/C'], ['/B', '/A', '/C']]],
  ['scan merge: new entries added, equal time kept, later one replaces keeping opened and favourite', null,
    'm.addToIndex(entry("Old", "d", ["t"], "2026-01-01T00:00:00Z"), "/a"); m.toggleFavorite("/a"); const opened = m.getProject("/a").lastOpened; m.mergeScannedProjects([{ path: "/a", name: "Same", description: null, tags: [], modifiedAt: "2026-01-01T00:00:00Z" }, { path: "/n", name: "New", description: null, tags: ["s"], modifiedAt: "2026-01-02T00:00:00Z" }]); const kept = m.getProject("/a").name; m.mergeScannedProjects([{ path: "/a", name: "Newer", description: null, tags: ["u"], modifiedAt: "2026-01-01T00:00:01Z" }]); const e = m.getProject("/a"); return [kept, e.name, e.description, e.tags, e.lastOpened === opened, e.isFavorite, m.getProject("/n").lastOpened, m.index.recentOrder, m.getAllTags()];',
    ['Old', 'Newer', null, ['u'], true, true, null, ['/a'], ['s', 'u']]],
  ['a tag edit survives a rescan of the unchanged file', null,
    'm.mergeScannedProjects([{ path: "/a", name: "A", description: null, tags: ["file"], modifiedAt: "2026-01-01T00:00:00Z" }]); m.updateTags("/a", ["edited"]); m.mergeScannedProjects([{ path: "/a", name: "A", description: null, tags: ["file"], modifiedAt: "2026-01-01T00:00:00Z" }]); m.updateTags("/none", ["x"]); return [m.getProject("/a").tags, m.getAllTags(), m.hasProject("/none")];',
    [['edited'], ['edited'], false]],
  ['every change is stored and read back; clearIndex empties', null,
    'm.addToIndex(entry("A", null, ["t"]), "/a"); m.toggleFavorite("/a"); const again = new ProjectIndexManager(); const read = [again.getStats(), again.getFavoriteProjects().length]; again.clearIndex(); return [read, new ProjectIndexManager().getStats()];',
    [[{ totalProjects: 1, totalTags: 1, recentCount: 1, favoriteCount: 1 }, 1], { totalProjects: 0, totalTags: 0, recentCount: 0, favoriteCount: 0 }]],
  ['a refused write keeps the change in memory', null,
    'const real = Storage.prototype.setItem; Storage.prototype.setItem = () => { throw new Error("quota"); }; try { m.addToIndex(entry("A"), "/a"); } finally { Storage.prototype.setItem = real; } return [m.hasProject("/a"), localStorage.getItem(KEY)];',
    [true, null]],
];

function projectText(name, { description = null, tags = [], modifiedAt = '2026-01-01T00:00:00Z', workspace = {} } = {}) {
  return JSON.stringify({
    version: '1.0.0',
    metadata: { name, description, createdAt: '2026-01-01T00:00:00Z', modifiedAt, author: null, tags },
    workspace,
    settings: { zoom: 1.0, scrollX: 0, scrollY: 0 },
  });
}

describe('project index and sidebar', { skip: skipReason() }, () => {
  let host;
  let browser;
  let view;
  let dir;

  before(async () => ({ host, browser } = await startHostAndBrowser()));
  after(() => closeAll(browser, host));
  beforeEach(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-page-sidebar-'));
    await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
  });
  afterEach(async () => {
    await view?.close();
    view = null;
    fs.rmSync(dir, { recursive: true, force: true });
  });

  const open = async (storage = {}) => {
    view = await openPage(browser, host, { storage: { 'moskel-lang': 'en', ...storage } });
    return view.page;
  };
  const answer = (...answers) => host.post('/__test/dialogs', { answers });
  const requests = async () => (await host.get('/__test/dialogs')).requests;
  async function waitAlert(count = 1) {
    let shown;
    while ((shown = (await requests()).filter((r) => r.kind === 'alert').map((r) => r.message)).length < count) {
      await settle(view.page, 10);
    }
    return shown;
  }
  const listed = (page, list = '#recentProjectsList') => page.$$eval(`${list} > li`, (items) =>
    items.map((item) => item.classList.contains('sidebar-empty')
      ? item.textContent : item.querySelector('.project-item-name').textContent));
  const favoritesShown = (page) => page.$eval('#favoritesSidebarSection', (s) => getComputedStyle(s).display !== 'none');
  const current = (page) => page.evaluate(() => ({
    title: document.title,
    dirty: projectManager.hasUnsavedChanges(),
    path: projectManager.getCurrentFilePath(),
    name: projectManager.getCurrentProject().metadata.name,
    code: getWorkspaceCode(),
  }));

  it('keeps the rules of the index', async () => {
    const page = await open();
    const results = await page.evaluate(({ cases, key }) => {
      const errors = [];
      const realError = console.error;
      const out = [];
      for (const [name, stored, body] of cases) {
        localStorage.removeItem(key);
        if (stored !== null) localStorage.setItem(key, stored);
        errors.length = 0;
        console.error = (...args) => errors.push(String(args[0]));
        try {
          const m = new ProjectIndexManager();
          const entry = (n, description = null, tags = [], modifiedAt = '2026-01-01T00:00:00.000Z') =>
            ({ version: '1.0.0', metadata: { name: n, description, tags, modifiedAt } });
          out.push([name, JSON.parse(JSON.stringify(new Function('m', 'entry', 'KEY', body)(m, entry, key))), [...errors]]);
        } catch (error) {
          out.push([name, 'threw ' + error, [...errors]]);
        } finally {
          console.error = realError;
        }
      }
      return out;
    }, { cases: INDEX_CASES, key: KEY });
    for (const [i, [name, result, errors]] of results.entries()) {
      assert.deepEqual(result, INDEX_CASES[i][3], name);
      const expectsLog = /stored null|not JSON|refused write/.test(name);
      const logged = errors.filter((e) => /^Failed to (load|save) project index:$/.test(e));
      assert.equal(logged.length, expectsLog ? 1 : 0, `${name}: ${errors}`);
    }
  });

  it('starts with a corrupt stored index and an empty sidebar', async () => {
    const page = await open({ [KEY]: '{"projects":{"a":7},"recentOrder":[null,{}],"favoriteOrder":"x"}' });
    assert.deepEqual(await listed(page), ['No recent projects']);
    assert.equal(await favoritesShown(page), false);
    assert.equal(await page.$eval('#tagFilterContainer', (c) => c.children.length), 0);
  });

  it('lists every match of a long result in order, and a newer search drops what an older one still had to draw', async () => {
    const projects = {};
    for (let i = 0; i < 250; i += 1) {
      const p = `/many/${i}.moskel`;
      projects[p] = { path: p, name: `Item ${i}`, description: null, tags: i % 2 ? ['odd'] : [],
        modifiedAt: new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString(), lastOpened: null, isFavorite: false };
    }
    const page = await open({ [KEY]: JSON.stringify({ projects, recentOrder: [], allTags: ['odd'], favoriteOrder: [] }) });
    const newestFirst = (keep) => Object.values(projects).filter(keep).reverse().map((e) => e.name);

    await page.fill('#projectSearch', 'item');
    await page.waitForFunction(() => document.querySelectorAll('#recentProjectsList > li').length === 250);
    assert.deepEqual(await listed(page), newestFirst(() => true));

    // Two searches in one go: only the second one's items, each once.
    await page.evaluate(() => { projectSidebar.onSearch('item'); projectSidebar.onSearch('item 1'); });
    await page.evaluate(() => projectSidebar.onTagFilter('odd'));
    const expected = newestFirst((e) => e.name.startsWith('Item 1') && e.tags.length > 0);
    await page.waitForFunction((n) => document.querySelectorAll('#recentProjectsList > li').length >= n, expected.length);
    await settle(page);
    assert.deepEqual(await listed(page), expected);
  });

  it('finds scanned projects by search and tag, opens one, stars it and keeps all after a reload', async () => {
    const odd = path.join(dir, 'it\'s "odd" \\ <b>.moskel');
    fs.mkdirSync(path.join(dir, 'sub'));
    fs.writeFileSync(path.join(dir, 'alpha.moskel'), projectText('Alpha', { tags: ['work'], modifiedAt: '2026-01-02T00:00:00Z',
      workspace: { blocks: { languageVersion: 0, blocks: [{ type: 'moskel_noun', id: 'n1', x: 10, y: 10, fields: { TEXT: 'Hello' } }] } } }));
    fs.writeFileSync(path.join(dir, 'sub', 'beta.moskel'), projectText('Beta', { description: 'Quarterly plan', tags: ["o'k \\ tag", 'work'] }));
    fs.writeFileSync(odd, projectText('<i>Odd</i>', { tags: ['misc'], modifiedAt: '2026-01-03T00:00:00Z' }));
    const page = await open();

    // An empty folder finds nothing and leaves the index alone.
    const empty = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-page-sidebar-empty-'));
    try {
      await answer(empty);
      await page.click('#btnScanFolder');
      assert.deepEqual(await waitAlert(), ['No projects found']);
    } finally {
      fs.rmSync(empty, { recursive: true });
    }
    assert.equal(await page.evaluate(() => projectIndex.getStats().totalProjects), 0);

    await answer(dir);
    await page.click('#btnScanFolder');
    await page.waitForFunction(() => projectIndex.getStats().totalProjects === 3);
    // Scanned files are not recent; a search of one blank lists them all, newest first.
    assert.deepEqual(await listed(page), ['No recent projects']);
    await page.fill('#projectSearch', ' ');
    assert.deepEqual(await listed(page), ['<i>Odd</i>', 'Alpha', 'Beta']);
    await page.fill('#projectSearch', 'PLAN');
    assert.deepEqual(await listed(page), ['Beta']);
    await page.fill('#projectSearch', 'nothing like it');
    assert.deepEqual(await listed(page), ['No matching projects']);
    await page.fill('#projectSearch', '');

    // Tag chips, one filter then two, then Clear.
    assert.deepEqual(await page.$$eval('.tag-chip', (c) => c.map((x) => x.textContent)), ['misc', "o'k \\ tag", 'work']);
    await page.click('.tag-chip >> text=work');
    assert.deepEqual(await listed(page), ['Alpha', 'Beta']);
    await page.click(`.tag-chip >> text=o'k \\ tag`);
    assert.deepEqual(await listed(page), ['Beta']);
    assert.deepEqual(await page.$$eval('.tag-chip.active', (c) => c.map((x) => x.textContent)), ["o'k \\ tag", 'work']);
    await page.click('.tag-clear-btn');
    assert.deepEqual(await listed(page), ['No recent projects']);
    assert.equal(await page.$('.tag-clear-btn'), null);

    // Opening the file with quotes, a backslash and markup in its path and name.
    await page.fill('#projectSearch', 'odd');
    await page.click('#recentProjectsList .project-item');
    await page.waitForFunction((p) => projectManager.getCurrentFilePath() === p, odd);
    assert.equal((await current(page)).title, '<i>Odd</i> - Moskel');
    await page.fill('#projectSearch', '');
    assert.deepEqual(await listed(page), ['<i>Odd</i>']);

    // Open Alpha: its blocks arrive clean, and a save writes to its own file.
    await page.fill('#projectSearch', 'alpha');
    await page.click('#recentProjectsList .project-item');
    await page.waitForFunction(() => projectManager.getCurrentProject().metadata.name === 'Alpha');
    await settle(page, 300);
    assert.deepEqual(await current(page), { title: 'Alpha - Moskel', dirty: false, path: path.join(dir, 'alpha.moskel'), name: 'Alpha', code: '_N:Hello' });
    await page.keyboard.press('Control+s');
    // The project was clean already, so only the save's own effect tells that it is done:
    // it names the project after its file, and the index learns it.
    await page.waitForFunction(() => projectManager.getCurrentProject().metadata.name === 'alpha');
    assert.equal(await page.evaluate(() => projectManager.hasUnsavedChanges()), false);
    assert.equal((await requests()).filter((r) => r.kind === 'save').length, 0);
    await page.fill('#projectSearch', '');
    await page.waitForFunction(() => document.querySelector('#recentProjectsList .project-item-name')?.textContent === 'alpha');
    assert.deepEqual(await listed(page), ['alpha', '<i>Odd</i>']);

    // Star from the recent list; the favourites section shows it.
    await page.click('#recentProjectsList .project-item:nth-child(2) .project-item-fav-btn');
    assert.deepEqual(await listed(page, '#favoriteProjectsList'), ['<i>Odd</i>']);
    assert.equal(await favoritesShown(page), true);
    assert.deepEqual(await page.$$eval('#recentProjectsList .project-item-fav-btn', (b) => b.map((x) => [x.textContent, x.title])),
      [['☆', 'Add to favorites'], ['★', 'Remove from favorites']]);
    // A click on the star does not open the project.
    assert.equal(await page.evaluate(() => projectManager.getCurrentFilePath()), path.join(dir, 'alpha.moskel'));

    await reloadPage(view);
    assert.deepEqual(await listed(page), ['alpha', '<i>Odd</i>']);
    assert.deepEqual(await listed(page, '#favoriteProjectsList'), ['<i>Odd</i>']);
    await page.fill('#projectSearch', 'quarterly');
    assert.deepEqual(await listed(page), ['Beta']);

    // Un-starring the last favourite from its own section hides the section.
    await page.click('#favoriteProjectsList .project-item-fav-btn');
    assert.equal(await favoritesShown(page), false);
  });

  it('asks before discarding changes and restores everything when opening fails', async () => {
    const good = path.join(dir, 'good.moskel');
    const alien = path.join(dir, 'alien.moskel');
    fs.writeFileSync(good, projectText('Good'));
    fs.writeFileSync(alien, projectText('Alien', { workspace: { blocks: { languageVersion: 0, blocks: [{ type: 'no_such_block', x: 0, y: 0 }] } } }));
    const page = await open();
    await page.evaluate(([a, b]) => {
      for (const p of [a, b]) projectIndex.addToIndex({ metadata: { name: p.endsWith('good.moskel') ? 'Good' : 'Alien' } }, p);
      projectIndex.addToIndex({ metadata: { name: 'Gone' } }, b.replace('alien', 'gone'));
      projectSidebar.render();
      const block = workspace.newBlock('moskel_noun');
      block.setFieldValue('Mine', 'TEXT');
      block.initSvg();
      block.render();
    }, [good, alien]);
    await settle(page, 300);
    await page.waitForFunction(() => projectManager.hasUnsavedChanges());
    const before = await current(page);
    assert.equal(before.code, '_N:Mine');
    const item = (name) => page.click(`#recentProjectsList .project-item-name >> text=${name}`);

    // Cancel: nothing happens.
    await answer(false);
    await item('Good');
    while (!(await requests()).some((r) => r.kind === 'confirm')) await settle(page, 10);
    await settle(page, 300);
    const [question] = (await requests()).filter((r) => r.kind === 'confirm');
    assert.deepEqual([question.title, question.message], ['Unsaved Changes', 'You have unsaved changes. Do you want to discard them?']);
    assert.deepEqual(await current(page), before);

    // Files that fail to load or to apply: the notice, and project, path, flag and blocks as before.
    const CASES = [
      ['Alien', /^Failed to load project: /],
      ['Gone', /^Failed to load project: File not found: .*gone\.moskel$/],
    ];
    for (const [i, [name, notice]] of CASES.entries()) {
      await answer(true);
      await item(name);
      const shown = await waitAlert(i + 1);
      assert.match(shown[i], notice, name);
      await settle(page, 300);
      assert.deepEqual(await current(page), before, name);
    }
    assert.equal(await page.evaluate(() => projectIndex.hasProject(projectIndex.index.recentOrder[0])), true);
    assert.deepEqual(await listed(page), ['Gone', 'Alien', 'Good']);

    // Confirmed: the good one opens clean and moves to the top.
    await answer(true);
    await item('Good');
    await page.waitForFunction((p) => projectManager.getCurrentFilePath() === p, good);
    await settle(page, 300);
    assert.deepEqual(await current(page), { title: 'Good - Moskel', dirty: false, path: good, name: 'Good', code: '' });
    assert.deepEqual(await listed(page), ['Good', 'Gone', 'Alien']);
  });

  it('edits tags in the index only', async () => {
    const file = path.join(dir, 'tagged.moskel');
    fs.writeFileSync(file, projectText('Tagged', { tags: ['file'] }));
    const page = await open();
    await page.evaluate((p) => {
      projectIndex.addToIndex({ metadata: { name: 'Tagged', tags: ['file'] } }, p);
      projectIndex.addToIndex({ metadata: { name: 'Other', tags: ["it's", 'back\\slash'] } }, p + '.other');
      projectSidebar.render();
    }, file);
    const editor = () => page.evaluate(() => ({
      visible: document.getElementById('tagEditorModal').classList.contains('modal-visible'),
      current: [...document.querySelectorAll('#currentTagsList > *')].map((e) => e.classList.contains('no-tags') ? '(none)' : e.firstChild.textContent),
      suggested: [...document.querySelectorAll('#suggestedTagsList .suggested')].map((e) => e.textContent),
      header: document.querySelector('#suggestedTagsList .suggested-header')?.textContent ?? null,
    }));
    const tagsOf = () => page.evaluate((p) => projectIndex.getProject(p).tags, file);

    await page.click('#recentProjectsList .project-item:nth-child(2) .project-item-tags-btn');
    assert.deepEqual(await editor(), { visible: true, current: ['file'], suggested: ['back\\slash', "it's"], header: 'Existing tags:' });
    // Opening the editor opens no project.
    assert.equal(await page.evaluate(() => projectManager.getCurrentFilePath()), null);

    const ADDS = [
      ['  new one  ', ['file', 'new one']],
      ['file', ['file', 'new one']],
      ['   ', ['file', 'new one']],
    ];
    for (const [typed, tags] of ADDS) {
      await page.fill('#newTagInput', typed);
      await page.press('#newTagInput', 'Enter');
      assert.deepEqual(await tagsOf(), tags, JSON.stringify(typed));
    }
    assert.equal(await page.inputValue('#newTagInput'), '   ');
    await page.click('#suggestedTagsList .suggested >> text=it\'s');
    await page.click('#currentTagsList .tag-removable:has-text("file") .tag-remove-btn');
    assert.deepEqual(await tagsOf(), ['new one', "it's"]);
    // A tag that no entry carries any more is no longer suggested.
    assert.deepEqual((await editor()).suggested, ['back\\slash']);

    // Closing keeps the list as it was drawn; Save draws it anew. The file keeps its own tags.
    await page.click('#btnCloseTagEditor');
    assert.equal((await editor()).visible, false);
    const badges = () => page.$$eval('#recentProjectsList .project-item:nth-child(2) .project-tag', (t) => t.map((x) => x.textContent));
    assert.deepEqual(await badges(), ['file']);
    await page.click('#recentProjectsList .project-item:nth-child(2) .project-item-tags-btn');
    await page.click('#btnSaveTagsEdit');
    assert.deepEqual(await badges(), ['new one', "it's"]);
    assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')).metadata.tags, ['file']);

    // A tag with an apostrophe filters like any other.
    await page.click(`#tagFilterContainer .tag-chip >> text=it's`);
    assert.deepEqual(await listed(page), ['Tagged', 'Other']);
    await page.click('#tagFilterContainer .tag-chip >> text=back\\slash');
    assert.deepEqual(await listed(page), ['Other']);
  });

  it('keeps the tags given here through reopening, saving and a restart', async () => {
    const file = path.join(dir, 'plain.moskel');
    fs.writeFileSync(file, projectText('Plain'));
    const page = await open();
    const item = '#recentProjectsList .project-item:first-child';
    const badges = () => page.$$eval(`${item} .project-tag`, (t) => t.map((x) => x.textContent));
    const chips = () => page.$$eval('#tagFilterContainer .tag-chip', (c) => c.map((x) => x.textContent));
    const fileTags = () => JSON.parse(fs.readFileSync(file, 'utf8')).metadata.tags;
    const addTag = async (tag) => {
      await page.click(`${item} .project-item-tags-btn`);
      await page.fill('#newTagInput', tag);
      await page.press('#newTagInput', 'Enter');
      await page.click('#btnSaveTagsEdit');
    };
    const openWithDialog = async () => {
      await answer(file);
      assert.equal(await page.evaluate(() => projectManager.loadProject()), true);
    };
    const openFromList = async () => {
      const opened = await page.evaluate((p) => projectIndex.getProject(p).lastOpened, file);
      await page.click(`${item} .project-item-name`);
      await page.waitForFunction(([p, before]) => projectIndex.getProject(p).lastOpened !== before, [file, opened]);
    };
    const save = async () => assert.equal(await page.evaluate(() => projectManager.saveProject()), true);

    await openWithDialog();
    await addTag('red');
    // The file has no tags: reopening keeps the ones given here.
    for (const reopen of [openWithDialog, openFromList]) {
      await reopen();
      assert.deepEqual([await badges(), await chips()], [['red'], ['red']]);
    }
    // A save writes them into the file; one given after the save survives the older file's tags.
    await save();
    assert.deepEqual(fileTags(), ['red']);
    await addTag('blue');
    await openFromList();
    assert.deepEqual([await badges(), await chips()], [['red', 'blue'], ['blue', 'red']]);

    await reloadPage(view);
    assert.deepEqual([await badges(), await chips()], [['red', 'blue'], ['blue', 'red']]);
    await openWithDialog();
    await save();
    assert.deepEqual([fileTags(), await badges()], [['red', 'blue'], ['red', 'blue']]);
  });

  it('keeps its open state across reloads', async () => {
    const STATES = [
      [null, false, '◀'],
      ['false', true, '▶'],
      ['no', false, '◀'],
    ];
    for (const [stored, collapsed, arrow] of STATES) {
      const page = await open(stored === null ? {} : { 'moskel-sidebar-open': stored });
      const shown = await page.$eval('#projectSidebar', (s) => [s.classList.contains('collapsed'), document.getElementById('btnToggleSidebar').textContent]);
      assert.deepEqual(shown, [collapsed, arrow], String(stored));
      await view.close();
      view = null;
    }

    const page = await open();
    const visible = () => page.$eval('#projectSearch', (e) => e.offsetParent !== null);
    assert.equal(await visible(), true);
    await page.click('#btnToggleSidebar');
    assert.equal(await page.evaluate(() => localStorage.getItem('moskel-sidebar-open')), 'false');
    await reloadPage(view);
    assert.deepEqual(await page.$eval('#btnToggleSidebar', (b) => [b.textContent, b.parentElement.parentElement.classList.contains('collapsed')]), ['▶', true]);
    assert.equal(await visible(), false);
    await page.waitForFunction(() => document.getElementById('projectSidebar').getBoundingClientRect().width === 44);
    await page.keyboard.press('Control+p');
    assert.equal(await page.evaluate(() => localStorage.getItem('moskel-sidebar-open')), 'true');
    assert.equal(await visible(), true);
  });
});
