// A control's tooltip follows the title its own click gave it while the pointer stays still. The
// web view asks the page for the tooltip under the pointer only when the pointer moves or content
// under it scrolls, so the language and mode buttons, which name what the next click does, kept
// showing the old name. After a click that changed the title of what it hit, the page scrolls an
// empty, unseen box that spans the page by one pixel and back: the web view then looks under the
// still pointer again and takes the title it finds there. Nothing moves on the screen and no
// pointer event is made up. Only such clicks: a look under the pointer after a click that opened
// a dialog there made the web view drop the next click at the same place.

(function followTooltipsAfterClicks() {
  const scroller = document.createElement('div');
  scroller.className = 'tooltip-follow';
  scroller.setAttribute('aria-hidden', 'true');
  scroller.appendChild(document.createElement('div'));

  // The element whose title the tooltip under the click shows, and that title, as the click came.
  let titled = null;
  let titleBefore = '';

  function titledOf(event) {
    return event.target instanceof Element ? event.target.closest('[title]') : null;
  }

  function start() {
    document.body.appendChild(scroller);
    window.addEventListener('click', (event) => {
      titled = titledOf(event);
      titleBefore = titled ? titled.title : '';
    }, true);
    // Bubbling back to the window, the click has had its own handlers, and so its new title.
    window.addEventListener('click', (event) => {
      const changed = titled !== null && titled === titledOf(event) && titled.title !== titleBefore;
      titled = null;
      if (!changed) return;
      scroller.scrollTop = 1;
      scroller.scrollTop = 0;
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
