// The My Templates category of the toolbox, the template blocks it offers and their expansion at
// their drop, and the Save as Template item of the block menu with its name dialog.
//
// The category's flyout is built from the stores each time it opens. A template block dragged out of
// it stands in for the template until it is dropped; then it is replaced by the template's chain.

const TEMPLATE_BLOCK_PREFIX = 'moskel_template_';
const TEMPLATE_EXPANSION_DELAY_MS = 50;
const TEMPLATE_COUNTER_RECHECK_MS = 200;

window._pendingTemplateExpansion = null;

function templateLabel(text) {
  return { kind: 'label', text };
}

function templateDisplayName(template) {
  const name = template.name;
  return name === undefined || name === null ? '' : String(name);
}

function registerTemplateCategory() {
  if (!workspace) return;
  workspace.registerToolboxCategoryCallback('MY_TEMPLATES', generateTemplateCategory);
  templateManager.registerButtonCallbacks();
  console.log('Template category registered');
}

// `shown`, when given, is the label the block shows in place of the whole one; its tooltip keeps
// the whole label.
function registerTemplateBlock(template, shown) {
  const type = TEMPLATE_BLOCK_PREFIX + template.id;
  const templateId = template.id;
  const label = templateIconEmoji(template.icon) + ' ' + templateDisplayName(template);
  const hue = templateHue(template.color);
  const count = Number.isFinite(template.blockCount) ? template.blockCount : 0;
  const tooltip = `${label} (${count} ${tt('blocks.counter.label', 'blocks')})`;
  delete Blockly.Blocks[type];
  Blockly.Blocks[type] = {
    init() {
      this.appendDummyInput().appendField(shown === undefined ? label : shown);
      this.setPreviousStatement(true, null);
      this.setNextStatement(true, null);
      this.setColour(hue);
      this.setTooltip(tooltip);
      this.setHelpUrl('');
      this._templateId = templateId;
    },
  };
  // An unexpanded template block adds nothing to the DSL text.
  javascriptGenerator.forBlock[type] = () => '';
  return type;
}

// The My Templates flyout ends where the block area does: a template or category name too long for
// the room beside the toolbox is cut short, with an ellipsis, in its block, its label and its
// buttons, measured as the editor measures them; so is a fixed button text, which fits whole at
// every supported window size unless the editor is zoomed in.
/** @param {WorkspaceSvg} ws */
function templateFlyoutFitter(ws) {
  const asGiven = (head, name, tail = '') => head + name + tail;
  const whole = { block: asGiven, label: asGiven, button: asGiven };
  const toolbox = ws ? ws.getToolbox() : null;
  const flyout = toolbox ? /** @type {import('blockly').Flyout} */ (toolbox.getFlyout()) : null;
  if (!flyout) return whole;
  const constants = ws.getRenderer().getConstants();
  const room = ws.getMetricsManager().getSvgMetrics().width - toolbox.getWidth()
    - Blockly.Scrollbar.scrollbarThickness;
  // What the widest item may take, in the flyout's own units; the flyout adds its margins to it.
  const budget = room / flyout.getFlyoutScale() - flyout.MARGIN * 1.5 - constants.TAB_WIDTH;
  // A text drawn where the flyout draws its buttons, labels and blocks takes their font.
  const canvas = flyout.getWorkspace().getCanvas();
  const fontOf = (groupClass, textClass) => {
    const group = Blockly.utils.dom.createSvgElement('g', { class: groupClass }, canvas);
    const text = Blockly.utils.dom.createSvgElement('text', { class: textClass }, group);
    const style = getComputedStyle(text);
    const font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    group.remove();
    return font;
  };
  const measure = document.createElement('canvas').getContext('2d');
  const widthIn = (font) => (text) => {
    measure.font = font;
    return Math.ceil(measure.measureText(text).width);
  };
  const buttonWidth = widthIn(fontOf('blocklyFlyoutButton', 'blocklyText'));
  const labelWidth = widthIn(fontOf('blocklyFlyoutLabel', 'blocklyFlyoutLabelText'));
  const fieldWidth = widthIn(fontOf('blocklyDraggable', 'blocklyText'));
  // A little to spare: the editor sizes a block by the drawn text, which may round otherwise.
  const slack = 2;
  const fit = (itemWidth) => (head, name, tail = '') => {
    const fits = (text) => itemWidth(text) + slack <= budget;
    const letters = Array.from(name);
    if (letters.length === 0 || fits(head + name + tail)) return head + name + tail;
    let low = 0;
    let high = letters.length - 1;
    while (low < high) {
      const middle = Math.ceil((low + high) / 2);
      if (fits(head + letters.slice(0, middle).join('') + '…' + tail)) low = middle;
      else high = middle - 1;
    }
    return head + letters.slice(0, low).join('').trimEnd() + '…' + tail;
  };
  return {
    // A block's label field: its text, with blanks drawn as no-break spaces, between two paddings.
    block: fit((text) => fieldWidth(text.replace(/\s/g, '\u00a0')) + 2 * constants.LARGE_PADDING),
    label: fit(labelWidth),
    button: fit((text) => buttonWidth(text) + 2 * Blockly.FlyoutButton.TEXT_MARGIN_X),
  };
}

/** @param {WorkspaceSvg} ws */
function generateTemplateCategory(ws) {
  const items = [];
  const templates = templateManager.getTemplates();
  const categories = categoryManager.getSortedCategories();
  const rule = '─'.repeat(10);
  const fitted = templateFlyoutFitter(ws);
  if (templates.length === 0) {
    items.push(templateLabel(tt('template.empty', 'No templates saved')));
  } else {
    // A category id this page does not know (a file made on another page) shows under the default
    // category, so that no template is out of reach.
    const known = new Set(categories.map((category) => category.id));
    const groups = new Map();
    for (const template of templates) {
      const id = typeof template.category === 'string' && known.has(template.category) ? template.category : 'default';
      if (!groups.has(id)) groups.set(id, []);
      groups.get(id).push(template);
    }
    const labelled = groups.size > 1;
    for (const category of categories) {
      const group = groups.get(category.id);
      if (!group) continue;
      groups.delete(category.id);
      if (labelled) {
        items.push(templateLabel(fitted.label('── ', categoryManager.getCategoryDisplayName(category), ' ──')));
      }
      for (const template of group) {
        // One record the editor cannot take must not cost the others their blocks.
        try {
          const shown = fitted.block(templateIconEmoji(template.icon) + ' ', templateDisplayName(template));
          items.push({ kind: 'block', type: registerTemplateBlock(template, shown) });
        } catch (error) {
          console.error('Cannot show template block:', template.id, error);
        }
      }
    }
    items.push(templateLabel(rule));
    for (const template of templates) {
      for (const [action, key, fallback] of [['edit', 'template.edit', 'Edit'], ['export', 'template.export', 'Export'],
        ['delete', 'template.delete', 'Delete']]) {
        const text = fitted.button(`${tt(key, fallback)}: ${templateIconEmoji(template.icon)} `,
          templateDisplayName(template));
        items.push({ kind: 'button', text, callbackKey: `${action}_template_${template.id}` });
      }
    }
  }
  items.push(templateLabel(rule));
  for (const [key, fallback, callbackKey] of [['category.manage', 'Manage Categories', 'manage_categories'],
    ['template.import', 'Import Template', 'import_template']]) {
    items.push({ kind: 'button', text: fitted.button('', tt(key, fallback)), callbackKey });
  }
  return items;
}

// The workspace's first change listener: a template block dragged out of the flyout is remembered at
// its creation and expanded at its drop. Both events are taken: no block limit, preview or counter
// runs for them.
function followTemplateBlocks(event) {
  if (!isUserEdit(event)) return;
  if (event.type === Blockly.Events.BLOCK_CREATE) {
    const block = workspace.getBlockById(event.blockId);
    if (block && block.type.startsWith(TEMPLATE_BLOCK_PREFIX) && rememberTemplateBlock(block)) takeEvent(event);
  } else if (expandTemplateBlockOnDrop(event)) {
    takeEvent(event);
  }
}

// Whether a new block is a template block to expand at its drop; it is remembered if so.
/** @param {TemplateBlock} block */
function rememberTemplateBlock(block) {
  if (!block || !block._templateId) return false;
  window._pendingTemplateExpansion = block.id;
  return true;
}

// Answers true when the event was the drop of the remembered template block, whose expansion then follows once the drag has finished.
function expandTemplateBlockOnDrop(event) {
  const pending = window._pendingTemplateExpansion;
  if (!pending || event.type !== Blockly.Events.BLOCK_MOVE || event.blockId !== pending) return false;
  window._pendingTemplateExpansion = null;
  const ws = workspace;
  const block = ws.getBlockById(pending);
  if (block && !block.isInFlyout) {
    setTimeout(() => {
      if (ws !== workspace) return;
      const dropped = ws.getBlockById(pending);
      if (dropped) expandTemplateBlock(dropped);
    }, TEMPLATE_EXPANSION_DELAY_MS);
  }
  return true;
}

// Removes one block alone, joining the block below it to the block above it.
/** @param {BlockSvg} block */
function removeSingleBlock(block) {
  block.unplug(true);
  block.dispose(false);
}

function eventConcernsBlock(event, id) {
  return event.blockId === id || event.newParentId === id || event.oldParentId === id ||
    (Array.isArray(event.ids) && event.ids.includes(id));
}

// Takes the stand-in block out of the history: its own events and every event of the drag that put
// it there (a chain it was dropped into was opened and closed again by that drag).
/** @param {WorkspaceSvg} ws */
function forgetUndoEventsOf(ws, id) {
  const stack = ws.getUndoStack();
  const groups = new Set(stack.filter((event) => event.group && eventConcernsBlock(event, id)).map((event) => event.group));
  for (let i = stack.length - 1; i >= 0; i -= 1) {
    if (eventConcernsBlock(stack[i], id) || groups.has(stack[i].group)) stack.splice(i, 1);
  }
}

// Runs `action` with the editor's events off, so that nothing of it reaches the undo stack or the
// change handler.
function withoutEditorEvents(action) {
  Blockly.Events.disable();
  try {
    return action();
  } finally {
    Blockly.Events.enable();
  }
}

// Reports a chain that was built with the editor's events off as one addition of the user's: one
// creation event for the whole chain, so that one undo takes it away and one redo brings it back,
// and the project marked as changed.
/** @param {BlockSvg} top */
function recordUserAddition(top) {
  Blockly.Events.setGroup(true);
  try {
    Blockly.Events.fire(new (Blockly.Events.get(Blockly.Events.BLOCK_CREATE))(top));
  } finally {
    Blockly.Events.setGroup(false);
  }
  markProjectDirty();
}

function refreshAfterTemplateChange() {
  if (typeof updateUndoRedoButtons === 'function') updateUndoRedoButtons(); // optional
  updateBlockCounter();
}

/** @param {TemplateBlock} block */
function expandTemplateBlock(block) {
  const ws = workspace;
  const templateId = block._templateId;
  if (!ws || !templateId) return;
  const template = templateManager.getTemplateById(templateId);
  if (!template) return;
  const placeholderId = block.id;
  let state = null;
  try {
    state = pageHelpers.isRecord(template.blocks) ? JSON.parse(JSON.stringify(template.blocks)) : null;
  } catch (error) {
    state = null;
  }

  // The chain counts against the limit like blocks the user adds: it goes in whole or not at all.
  // The stored blocks may come from a file or an older page: they are checked like any from outside.
  const others = countBlocks() - 1;
  const refusal = state ? templateBlocksRefusal(state, others) : null;
  if (refusal) {
    withoutEditorEvents(() => removeSingleBlock(block));
    forgetUndoEventsOf(ws, placeholderId);
    refreshAfterTemplateChange();
    if (refusal.reason === 'tooManyBlocks') {
      showBlockLimitWarning();
    } else {
      console.error('Failed to expand template:', refusal.message);
      alert(refusal.message);
    }
    return;
  }

  const before = new Set(ws.getAllBlocks(false).map((existing) => existing.id));
  let top = null;
  withoutEditorEvents(() => {
    removeSingleBlock(block);
    try {
      if (!state) throw new Error('the template holds no blocks');
      state.x = 0;
      state.y = 0;
      templateManager._removeBlockIds(state);
      top = /** @type {import('blockly').BlockSvg} */ (Blockly.serialization.blocks.append(state, ws));
      Blockly.renderManagement.triggerQueuedRenders(ws);
      const size = top.getHeightWidth();
      top.moveBy(-size.width / 2, -size.height / 2);
    } catch (error) {
      console.error('Failed to expand template:', error);
      top = null;
      // Whatever part of the chain got in goes again: a failed expansion adds nothing.
      for (const added of ws.getTopBlocks(false)) {
        if (!before.has(added.id)) added.dispose(false);
      }
    }
  });
  forgetUndoEventsOf(ws, placeholderId);

  if (top) recordUserAddition(top);
  refreshAfterTemplateChange();
  setTimeout(() => {
    if (ws === workspace) previewBlocks();
  }, TEMPLATE_EXPANSION_DELAY_MS);
  setTimeout(() => {
    if (ws === workspace) updateBlockCounter();
  }, TEMPLATE_COUNTER_RECHECK_MS);
}

// The name dialog of Save as Template. Each opening binds its own handlers and drops them when it
// closes, so that it answers its own request once at most.
let closeTemplateNameRequest = null;

function showTemplateNameModal(onName) {
  const modal = document.getElementById('templateNameModal');
  const input = document.getElementById('templateNameInput');
  if (!modal || !input) return;
  if (closeTemplateNameRequest) closeTemplateNameRequest();
  const unbind = [];
  const on = (element, type, handler) => {
    if (!element) return;
    element.addEventListener(type, handler);
    unbind.push(() => element.removeEventListener(type, handler));
  };
  const close = () => {
    modal.classList.remove('modal-visible');
    for (const remove of unbind) remove();
    closeTemplateNameRequest = null;
  };
  const save = () => {
    const name = input.value;
    close();
    onName(name);
  };
  on(document.getElementById('btnSaveTemplateName'), 'click', save);
  on(document.getElementById('btnCancelTemplateName'), 'click', close);
  on(document.getElementById('btnCloseTemplateNameModal'), 'click', close);
  on(modal, 'click', (event) => {
    if (event.target === modal) close();
  });
  on(input, 'keydown', (event) => {
    if (event.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      save();
    } else if (event.key === 'Escape') {
      // Handled here alone: the page's own Escape handling would close the next dialog too.
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  });
  closeTemplateNameRequest = close;
  input.value = '';
  modal.classList.add('modal-visible');
  input.focus();
}

// A name typed into the open dialog, which its Save would keep as a template.
window.templateNameDialog = {
  hasUnsavedChanges() {
    return dialogFocus.holdsTypedText('templateNameModal', 'templateNameInput');
  },
};

function saveChainAsTemplate(name, block) {
  const trimmed = typeof name === 'string' ? name.trim() : '';
  if (!trimmed) return;
  if (!block || block.isDisposed() || block.workspace !== workspace) {
    console.warn('The block to save as a template is gone');
    return;
  }
  try {
    templateManager.saveTemplate(trimmed, block);
  } catch (error) {
    console.error('Failed to save template:', error);
    alert(tt('template.editor.saveFailed', 'Failed to save template.'));
  }
}

function registerTemplateContextMenu() {
  pageHelpers.addBlockMenuItem({
    id: 'save_as_template',
    weight: 10,
    what: 'template',
    label: () => tt('template.saveAs', 'Save as Template'),
    offered: (block) => block.workspace === workspace,
    // After the menu has finished with its own event.
    run: (block) => setTimeout(() => showTemplateNameModal((name) => saveChainAsTemplate(name, block)), 0),
  });
}
