// The block editor alone: the three block types the benchmark places, a generator for them, a
// toolbox, and a change listener that sends the text through one bridge call to the panels.
'use strict';

const generator = new Blockly.Generator('anchor');
for (const [type, label, hue] of [['moskel_noun', '名詞', 120], ['moskel_particle_wo', 'を', 230],
  ['moskel_verb_analyze', '分析して', 290]]) {
  Blockly.Blocks[type] = {
    init() {
      this.appendDummyInput().appendField(label);
      if (type === 'moskel_noun') this.appendDummyInput().appendField(new Blockly.FieldTextInput('User'), 'TEXT');
      this.setPreviousStatement(true);
      this.setNextStatement(true);
      this.setColour(hue);
    },
  };
  generator.forBlock[type] = (block) => (type === 'moskel_noun' ? block.getFieldValue('TEXT') : label) + ' ';
}
generator.scrub_ = function (block, code) {
  const next = block.nextConnection && block.nextConnection.targetBlock();
  return code + (next ? this.blockToCode(next) : '');
};

function getWorkspaceCode() {
  generator.init(workspace);
  return workspace.getTopBlocks(true).map((block) => generator.blockToCode(block)).join('').trim();
}

// With ?popups=body the editor's menus, drop-downs and tooltips lie on the page's body, as the
// program keeps them, rather than inside the drawing area's element.
if (new URLSearchParams(window.location.search).get('popups') === 'body') Blockly.common.setParentContainer(document.body);

performance.mark('inject start');
const workspace = Blockly.inject('blocklyDiv', {
  toolbox: {
    kind: 'categoryToolbox',
    contents: ['moskel_noun', 'moskel_particle_wo', 'moskel_verb_analyze'].map((type) => (
      { kind: 'category', name: type, contents: [{ kind: 'block', type }] })),
  },
  media: 'vendor/blockly/media/',
  sounds: false,
  trashcan: true,
  grid: { spacing: 20, length: 3, colour: '#ccc', snap: true },
  zoom: { controls: true, wheel: true, startScale: 1.0 },
});
performance.mark('inject done');
workspace.addChangeListener((event) => {
  if (!event.isUiEvent) updatePreview(getWorkspaceCode());
});
// Its last script may run before the benchmark's inspector attaches, which then misses the line:
// the page keeps the moment too.
performance.mark('Start-up complete');
console.log('Start-up complete');
