// The layers a page in the desktop shell composites, read through WebKit's inspector (its layer
// tree): each with the element that owns it and why it has a layer of its own. The compositing
// threads draw every layer again on each frame it changes in; the root holds everything the page
// paints without a layer of its own. Used by the desktop tests and by bench/app_screen.mjs.
'use strict';

// A short name for an element: its tag, id and classes.
const DESCRIBE = `function () {
  if (this.nodeType !== 1) return this.nodeName.toLowerCase();
  return this.localName + (this.id ? '#' + this.id : '') + [...this.classList].map((name) => '.' + name).join('');
}`;

async function compositedLayers(page) {
  const { root } = await page.send('DOM.getDocument');
  await page.send('LayerTree.enable');
  try {
    const { layers } = await page.send('LayerTree.layersForNode', { nodeId: root.nodeId });
    const described = [];
    for (const layer of layers) {
      const { compositingReasons } = await page.send('LayerTree.reasonsForCompositingLayer', { layerId: layer.layerId });
      const reasons = Object.keys(compositingReasons).filter((reason) => compositingReasons[reason]);
      let name = layer.isAnonymous ? 'anonymous' : '?';
      if (layer.nodeId) {
        try {
          const { object } = await page.send('DOM.resolveNode', { nodeId: layer.nodeId });
          const { result } = await page.send('Runtime.callFunctionOn', { objectId: object.objectId, functionDeclaration: DESCRIBE, returnByValue: true });
          name = result.value;
        } catch {
          // a node that has gone meanwhile keeps the placeholder name
        }
      }
      if (layer.pseudoElement) name += `::${layer.pseudoElement}`;
      described.push({ name: `${name} (${reasons.join(', ')})`, element: name, reasons, bounds: layer.bounds });
    }
    return described;
  } finally {
    await page.send('LayerTree.disable');
  }
}

module.exports = { compositedLayers };
