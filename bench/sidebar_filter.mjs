// Measures the project sidebar in Chromium through the browser-test host: with 2,000 projects in
// the index, the time from a new search text or a tag filter to the redrawn and laid-out list
// (median and worst of 50 redraws each), against the 16 ms of one frame; and, as a long result is
// drawn in parts, the time until its last item is in the list.
//
//   node bench/sidebar_filter.mjs          (host: $MOSKEL_TEST_HOST or build/moskel-test-host)
//
// Run by hand; prints its figures.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { skipReason, startHostAndBrowser, closeAll, openPage } = require('../tests/page/harness.js');
const { median } = require('./preview-measure.js');

const PROJECTS = 2000;
const RUNS = 50;
const FRAME_MS = 16;

function seededIndex() {
  const projects = {};
  const tags = ['work', 'home', 'draft', 'review', 'plan', 'report', 'idea', 'client'];
  for (let i = 0; i < PROJECTS; i += 1) {
    const path = `/projects/group-${i % 40}/project-${i}.moskel`;
    projects[path] = {
      path,
      name: `Project ${i}`,
      description: i % 3 === 0 ? `A plan for sprint ${i % 50}` : null,
      tags: [tags[i % tags.length], tags[(i * 7) % tags.length]].filter((t, k, all) => all.indexOf(t) === k),
      modifiedAt: new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString(),
      lastOpened: null,
      isFavorite: false,
    };
  }
  const paths = Object.keys(projects);
  return JSON.stringify({ projects, recentOrder: paths.slice(-20).reverse(), allTags: [...tags].sort(), favoriteOrder: [] });
}

// Runs in the page: each redraw is timed until the list has been laid out, then a frame passes.
async function measure({ runs }) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const list = document.getElementById('recentProjectsList');
  const expected = () => Math.max(1, projectIndex.search(projectSidebar.searchQuery, projectSidebar.selectedTags).length);
  const timed = async (action) => {
    const times = [];
    const whole = [];
    for (let i = 0; i < runs; i += 1) {
      projectSidebar.onSearch('');
      projectSidebar.clearTagFilters();
      await frame();
      const start = performance.now();
      action(i);
      void list.offsetHeight;
      times.push(performance.now() - start);
      const count = expected();
      while (list.children.length < count) await frame();
      void list.offsetHeight;
      whole.push(performance.now() - start);
      await frame();
    }
    return { times, whole };
  };
  const searchTexts = ['plan', 'project 1', 'sprint 4', 'zzz', ' '];
  const search = await timed((i) => projectSidebar.onSearch(searchTexts[i % searchTexts.length]));
  const tags = projectIndex.getAllTags();
  const tag = await timed((i) => projectSidebar.onTagFilter(tags[i % tags.length]));
  return { search, tag, shown: list.children.length };
}

const reason = skipReason();
if (reason) {
  console.error(reason);
  process.exit(1);
}
const { host, browser } = await startHostAndBrowser();
try {
  const view = await openPage(browser, host, { storage: { 'moskel-lang': 'en', 'moskel-project-index': seededIndex() } });
  const count = await view.page.evaluate(() => projectIndex.getStats().totalProjects);
  const figures = await view.page.evaluate(measure, { runs: RUNS });
  console.log(`projects in the index: ${count}`);
  for (const [name, { times, whole }] of [['search text', figures.search], ['tag filter', figures.tag]]) {
    const within = times.filter((t) => t <= FRAME_MS).length;
    console.log(`${name}: median ${median(times).toFixed(2)} ms, worst ${Math.max(...times).toFixed(2)} ms, `
      + `${within}/${times.length} within ${FRAME_MS} ms; whole list median ${median(whole).toFixed(2)} ms`);
  }
  await view.close();
} finally {
  await closeAll(browser, host);
}
