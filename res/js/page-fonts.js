// The page's font stacks open with faces of other systems ("-apple-system", "Segoe UI", Roboto...).
// The browser looks the faces of a stack up again for every font size it meets, and passing over a
// face that is not installed costs it about 1.5 ms a size: with the two dozen sizes of the first
// page, most of the first layout. Before anything is laid out, this takes the faces that this
// machine does not have out of the stacks of the page's stylesheets. The browser would pass over
// them anyway, so the page looks just the same. `fontStack` does the same for a stack that a
// script sets (the editor themes'); given a test of its own for installed faces, it uses that.
(function () {
  'use strict';
  // Keywords and generic families: never looked up as a face, always kept.
  const KEPT = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'inherit', 'initial',
    'unset', 'revert', '-webkit-standard', '-webkit-body']);
  const SAMPLE = 'mmmmmmmmmmlli WwQq 0123';
  const found = new Map();
  let measure = null;

  function widthOf(font) {
    if (!measure) measure = document.createElement('canvas').getContext('2d');
    measure.font = font;
    return measure.measureText(SAMPLE).width;
  }

  // A face is installed when text in it measures unlike the fallback. Two fallbacks as unlike each
  // other as serif and monospace: a face cannot measure like both.
  function installed(family) {
    if (!found.has(family)) {
      const face = JSON.stringify(family);
      found.set(family, ['serif', 'monospace'].some((fallback) =>
        widthOf(`40px ${face}, ${fallback}`) !== widthOf(`40px ${fallback}`)));
    }
    return found.get(family);
  }

  // The families of a `font-family` value, unquoted, in order.
  function familiesOf(value) {
    const families = [];
    let current = '';
    let quote = null;
    for (const c of value) {
      if (quote) {
        if (c === quote) quote = null;
        else current += c;
      } else if (c === '"' || c === "'") {
        quote = c;
      } else if (c === ',') {
        families.push(current.trim());
        current = '';
      } else {
        current += c;
      }
    }
    families.push(current.trim());
    return families.filter(Boolean);
  }

  function prune(value, isInstalled = installed) {
    const families = familiesOf(value);
    const kept = families.filter((family) => KEPT.has(family.toLowerCase()) || isInstalled(family));
    if (kept.length === families.length || kept.length === 0) return value;
    return kept.map((family) => (KEPT.has(family.toLowerCase()) ? family : JSON.stringify(family))).join(', ');
  }

  function pruneRules(rules) {
    for (const rule of rules) {
      if (rule.cssRules) pruneRules(rule.cssRules);
      const value = rule.style && rule.style.fontFamily;
      if (value) {
        const pruned = prune(value);
        if (pruned !== value) rule.style.fontFamily = pruned;
      }
    }
  }

  for (const sheet of document.styleSheets) {
    try {
      pruneRules(sheet.cssRules);
    } catch (error) {
      console.error('Font stacks of a stylesheet were left as they are:', error);
    }
  }

  window.fontStack = prune;
})();
