// The findings panel and the patterns panel of the preview pane. `validationUI` shows the grammar
// check's result, marks the blocks its findings point at and inserts a finding's suggested block;
// `patternUI` lists the sentence patterns of the interface language, recommends the ones the current
// sentence begins to fit, and applies or completes a pattern in the workspace.
// Every text that comes from the backend goes into the page as text, never as markup.

(() => {
  // The page's translation when it exists, else the English text given here.
  const vt = pageHelpers.text;

  function currentLocale() {
    return window.i18n && typeof window.i18n.getLocale === 'function' ? window.i18n.getLocale() : 'ja';
  }

  function currentWorkspace() {
    return typeof workspace !== 'undefined' && workspace ? workspace : null;
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = String(text);
    return node;
  }

  // Runs `action` as one event group, so that one undo takes back all of it. Inside a group that is
  // already open the changes simply join it.
  function asOneUndoStep(action) {
    const events = Blockly.Events;
    const outer = events.getGroup();
    if (!outer) events.setGroup(true);
    try {
      return action();
    } finally {
      if (!outer) events.setGroup(false);
    }
  }

  // A new block drawn in the workspace at its origin; a default text goes into its TEXT field.
  /** @param {WorkspaceSvg} ws */
  function createDrawnBlock(ws, blockType, defaultValue) {
    const block = ws.newBlock(blockType);
    if (defaultValue && block.getField('TEXT')) block.setFieldValue(defaultValue, 'TEXT');
    block.initSvg();
    block.render();
    return block;
  }

  function connectUnder(upper, lower) {
    if (upper.nextConnection && lower.previousConnection) upper.nextConnection.connect(lower.previousConnection);
  }

  const BLOCK_MARK_CLASSES = ['validation-block-error', 'validation-block-warning'];

  // The icon of a block that an error names: the editor's warning icon (same bubble, same text) drawn
  // as a round cross, so that an error and a warning tell apart at a glance. Made on first use, as
  // the editor library may be missing.
  /** @type {(typeof import('blockly').icons.WarningIcon) & { TYPE?: import('blockly').icons.IconType<import('blockly').icons.WarningIcon> } | null} */
  let ErrorIcon = null;

  function errorIconClass() {
    if (ErrorIcon) return ErrorIcon;
    const { icons, utils } = Blockly;
    const type = new icons.IconType('moskel_error');
    ErrorIcon = class extends icons.WarningIcon {
      getType() {
        return type;
      }

      initView(pointerdownListener) {
        if (this.svgRoot) return;
        // The base icon's group only: the warning icon would draw its triangle into it.
        icons.Icon.prototype.initView.call(this, pointerdownListener);
        utils.dom.createSvgElement(utils.Svg.CIRCLE, { class: 'blocklyIconShape', r: '8', cx: '8', cy: '8' },
          this.svgRoot);
        utils.dom.createSvgElement(utils.Svg.PATH, { class: 'blocklyIconSymbol',
          d: 'M4.5,5.9L5.9,4.5L8,6.6L10.1,4.5L11.5,5.9L9.4,8L11.5,10.1L10.1,11.5L8,9.4L5.9,11.5L4.5,10.1L6.6,8z' },
        this.svgRoot);
        utils.dom.addClass(this.svgRoot, 'validation-error-icon');
      }
    };
    ErrorIcon.TYPE = type;
    return ErrorIcon;
  }

  // The mark a block should carry for a result: block id to { error, warning, text }, the text being
  // the message of the last finding that names the block.
  /** @param {WorkspaceSvg} ws */
  function wantedMarks(ws, result, positions) {
    const marks = new Map();
    const findings = result && Array.isArray(result.errors) ? result.errors : [];
    for (const finding of findings) {
      const id = positions ? positions[finding.position] : undefined;
      if (!id || !ws.getBlockById(id)) continue;
      const mark = marks.get(id) || { error: false, warning: false, text: '' };
      mark[finding.severity === 'error' ? 'error' : 'warning'] = true;
      mark.text = String(finding.message ?? '');
      marks.set(id, mark);
    }
    return marks;
  }

  // The mark a block carries now, read off the block itself: a rebuild, an undo or a load makes new
  // block objects, so nothing remembered about earlier marks could be trusted.
  /** @param {BlockSvg} block */
  function shownMark(block) {
    const root = block.getSvgRoot();
    const error = block.getIcon(errorIconClass().TYPE);
    const warning = block.getIcon(Blockly.icons.IconType.WARNING);
    const icon = error || warning;
    return {
      error: Boolean(root && root.classList.contains(BLOCK_MARK_CLASSES[0])),
      warning: Boolean(root && root.classList.contains(BLOCK_MARK_CLASSES[1])),
      icon: error ? 'error' : warning ? 'warning' : null,
      text: icon ? icon.getText() : '',
    };
  }

  // Puts one kind of icon on a block with this text, or takes it off (text null). The icons are
  // handled directly, not through the block's `setWarningText`: that one holds every change back
  // while a drag is under way and applies it later, so a mark taken at the start of a drag would
  // land after the drop's own result.
  /**
   * @param {BlockSvg} block
   * @param {import('blockly').icons.IconType<import('blockly').icons.WarningIcon>} type
   */
  function setIcon(block, IconClass, type, text) {
    const existing = block.getIcon(type);
    if (text === null) {
      if (existing) block.removeIcon(type);
    } else if (existing) {
      existing.addMessage(text, '');
    } else {
      block.addIcon(new IconClass(block).addMessage(text, ''));
    }
  }

  // Gives a block its mark (null: none), touching it only where the mark differs from what it shows:
  // every icon added or removed redraws the block.
  /** @param {BlockSvg} block */
  function showMark(block, mark) {
    const icon = mark ? (mark.error ? 'error' : 'warning') : null;
    const text = mark ? mark.text : '';
    const shown = shownMark(block);
    if (shown.icon !== icon || shown.text !== text) {
      setIcon(block, errorIconClass(), errorIconClass().TYPE, icon === 'error' ? text : null);
      setIcon(block, Blockly.icons.WarningIcon, Blockly.icons.IconType.WARNING, icon === 'warning' ? text : null);
    }
    const root = block.getSvgRoot();
    if (!root) return;
    if (shown.error !== Boolean(mark && mark.error)) root.classList.toggle(BLOCK_MARK_CLASSES[0]);
    if (shown.warning !== Boolean(mark && mark.warning)) root.classList.toggle(BLOCK_MARK_CLASSES[1]);
  }

  // Blocks that can carry a mark: an insertion marker only stands in while a block is dragged.
  /** @param {WorkspaceSvg} ws */
  function markableBlocks(ws) {
    return ws.getAllBlocks(false).filter((block) => !block.isInsertionMarker());
  }

  const STATE_CLASSES = {
    neutral: 'validation-result',
    success: 'validation-result validation-success',
    error: 'validation-result validation-error',
    warning: 'validation-result validation-warning',
  };

  const ICONS = { success: '\u2713', error: '\u2717', warning: '\u26A0' };

  const NOTICE_LIFETIME_MS = 5000;

  // The pending removal of the last warning notice; cancelled whenever the area is written again.
  let noticeTimer = null;

  function cancelNoticeTimer() {
    if (noticeTimer !== null) {
      clearTimeout(noticeTimer);
      noticeTimer = null;
    }
  }

  function findingsArea() {
    return document.getElementById('validationResult');
  }

  // What `displayResult` last put in the area: the result and language it showed and the nodes it
  // wrote. Any other write forgets it.
  let shownResult = null;

  // Replaces the area's content and state; the area's whole class attribute is its state.
  function writeArea(area, state, ...content) {
    cancelNoticeTimer();
    shownResult = null;
    area.className = STATE_CLASSES[state];
    area.replaceChildren(...content);
  }

  // Whether `parent` holds exactly these nodes, in this order.
  function sameChildren(parent, nodes) {
    const now = parent.childNodes;
    return now.length === nodes.length && nodes.every((node, i) => now[i] === node);
  }

  // Whether the area still shows exactly what `displayResult` wrote for this key.
  function isShown(area, key) {
    if (!shownResult || shownResult.key !== key || shownResult.area !== area) return false;
    return area.className === shownResult.state && sameChildren(area, shownResult.nodes);
  }

  function iconSpan(state) {
    return element('span', 'validation-icon', ICONS[state]);
  }

  function countText(count, oneKey, oneText, manyKey, manyText) {
    return count + ' ' + (count > 1 ? vt(manyKey, manyText) : vt(oneKey, oneText));
  }

  function summaryLine(errorCount, warningCount) {
    const parts = [];
    if (errorCount > 0) parts.push(countText(errorCount, 'validation.error', 'error', 'validation.errors', 'errors'));
    if (warningCount > 0) {
      parts.push(countText(warningCount, 'validation.warning', 'warning', 'validation.warnings', 'warnings'));
    }
    const summary = element('div', 'validation-summary');
    summary.append(iconSpan(errorCount > 0 ? 'error' : 'warning'), ' ' + parts.join(', '));
    return summary;
  }

  function findingItem(finding) {
    const severity = finding.severity === 'error' ? 'error' : 'warning';
    const item = element('li', 'validation-item validation-' + severity);
    item.append(element('span', 'validation-message', finding.message ?? ''));
    if (finding.autofix) {
      const fix = finding.autofix;
      const button = element('button', 'validation-fix-btn', fix.label ?? '');
      button.type = 'button';
      button.addEventListener('click', () => validationUI.applyAutoFix(fix));
      item.append(button);
    } else if (finding.suggestion !== undefined && finding.suggestion !== null) {
      item.append(element('span', 'validation-suggestion', ' \u2192 ' + finding.suggestion));
    }
    return item;
  }

  function writeResult(area, result) {
    const findings = result && Array.isArray(result.errors) ? result.errors : [];
    const errorCount = Number(result && result.errorCount) || 0;
    const warningCount = Number(result && result.warningCount) || 0;
    if (result && result.isValid && warningCount === 0) {
      writeArea(area, 'success', iconSpan('success'), ' ' + vt('validation.passed', 'Grammar check passed'));
      return;
    }
    if (errorCount === 0 && warningCount === 0) {
      writeArea(area, 'neutral');
      return;
    }
    const list = element('ul', 'validation-error-list');
    list.append(...findings.map(findingItem));
    writeArea(area, errorCount > 0 ? 'error' : 'warning', summaryLine(errorCount, warningCount), list);
  }

  const validationUI = {
    displayResult(result) {
      const area = findingsArea();
      if (!area) {
        console.warn('Validation result container not found');
        return;
      }
      // The same result in the same language is already on show: a rebuild would only make the
      // window lay out and paint the whole list again.
      const key = currentLocale() + '\n' + JSON.stringify(result === undefined ? null : result);
      if (isShown(area, key)) return;
      writeResult(area, result);
      shownResult = { key, area, state: area.className, nodes: Array.from(area.childNodes) };
    },

    clear() {
      const area = findingsArea();
      if (area) writeArea(area, 'neutral');
      validationUI.clearBlockHighlights();
    },

    showWarning(message) {
      const area = findingsArea();
      if (!area) return;
      const text = document.createTextNode(' ' + message);
      writeArea(area, 'warning', iconSpan('warning'), text);
      // Only this notice goes when the timer fires: any later write has cancelled it already, and
      // the area must still hold this very notice.
      noticeTimer = setTimeout(() => {
        noticeTimer = null;
        if (area.contains(text)) writeArea(area, 'neutral');
      }, NOTICE_LIFETIME_MS);
    },

    showError(message) {
      const area = findingsArea();
      if (!area) return;
      writeArea(area, 'error', iconSpan('error'), ' ' + message);
    },

    // Word position to block id; position k is the block that produced word k of the DSL text. Read
    // from the blocks as they stand now, by the walk that writes the DSL text.
    buildBlockPositions() {
      return currentWorkspace() ? readWorkspace().positions : {};
    },

    // Leaves every block with exactly the marks of this result; a block whose mark stays as it was
    // is not touched at all.
    highlightBlocks(result, positions) {
      const ws = currentWorkspace();
      if (!ws) return;
      const marks = wantedMarks(ws, result, positions);
      for (const block of markableBlocks(ws)) showMark(block, marks.get(block.id) || null);
    },

    clearBlockHighlights() {
      const ws = currentWorkspace();
      if (!ws) return;
      for (const block of markableBlocks(ws)) showMark(block, null);
    },

    applyAutoFix(fix) {
      const ws = currentWorkspace();
      if (!ws) {
        console.warn('Workspace not available for auto-fix');
        return;
      }
      try {
        // Taken before anything changes: the positions are those of the result on show.
        const targetId = validationUI.buildBlockPositions()[fix.targetPosition];
        asOneUndoStep(() => {
          const block = createDrawnBlock(ws, fix.blockType);
          const target = targetId ? ws.getBlockById(targetId) : null;
          if (target && fix.actionType === 'insert_before') {
            validationUI.insertBlockBefore(block, target);
          } else if (target && fix.actionType === 'insert_after') {
            validationUI.insertBlockAfter(block, target);
          } else {
            validationUI.placeBlockAtOrigin(block);
          }
        });
      } catch (error) {
        console.error('Failed to apply auto-fix:', error);
      }
    },

    insertBlockBefore(newBlock, target) {
      const above = target.getPreviousBlock();
      if (target.previousConnection && target.previousConnection.isConnected()) {
        target.previousConnection.disconnect();
      }
      const at = target.getRelativeToSurfaceXY();
      newBlock.moveBy(at.x, at.y);
      if (newBlock.nextConnection && target.previousConnection) {
        newBlock.nextConnection.connect(target.previousConnection);
      }
      if (above && above.nextConnection && newBlock.previousConnection) {
        above.nextConnection.connect(newBlock.previousConnection);
      }
    },

    insertBlockAfter(newBlock, target) {
      const below = target.getNextBlock();
      if (target.nextConnection && target.nextConnection.isConnected()) target.nextConnection.disconnect();
      const at = target.getRelativeToSurfaceXY();
      newBlock.moveBy(at.x, at.y + 40);
      if (target.nextConnection && newBlock.previousConnection) {
        target.nextConnection.connect(newBlock.previousConnection);
      }
      if (below && newBlock.nextConnection && below.previousConnection) {
        newBlock.nextConnection.connect(below.previousConnection);
      }
    },

    placeBlockAtOrigin(block) {
      block.moveBy(50, 50);
    },
  };

  // --- Patterns panel --------------------------------------------------------------------------

  // A particle in one of these slots must be that particle when a pattern is completed.
  const PARTICLE_SIGNATURES = ['particle_ga', 'particle_wo', 'particle_ni', 'particle_de', 'particle_to',
    'particle_he', 'particle_kara', 'particle_made'];

  const MAX_SUGGESTIONS = 3;

  // Numbers the pattern list requests: after quick changes of language only the newest answer draws.
  let patternListRequest = 0;

  function percent(score) {
    return Math.round(score * 100) + '%';
  }

  function patternItem(pattern) {
    const item = element('div', 'pattern-item');
    const button = element('button', 'pattern-apply-btn', vt('pattern.apply', 'Apply'));
    button.type = 'button';
    button.addEventListener('click', () => patternUI.applyPattern(pattern));
    item.append(
      element('div', 'pattern-name', pattern.name ?? ''),
      element('div', 'pattern-structure', pattern.structure ?? ''),
      element('div', 'pattern-example', vt('pattern.example', 'Example') + ': ' + (pattern.example ?? '')),
      button,
    );
    return item;
  }

  // What `displayMatchResults` last put in the panel: the suggestions and language it showed and the
  // nodes it wrote. Clearing the panel forgets it.
  let shownSuggestions = null;

  function suggestionItem(match) {
    const item = element('div', 'suggestion-item');
    item.append(element('span', 'suggestion-name', match.patternName ?? ''),
      element('span', 'suggestion-score', percent(match.matchScore)));
    if (match.isComplete) {
      item.classList.add('suggestion-complete');
      item.append(element('span', 'suggestion-badge', vt('suggestion.complete', 'Complete')));
    } else {
      const button = element('button', 'suggestion-apply-btn', vt('suggestion.apply', 'Apply'));
      button.type = 'button';
      button.addEventListener('click', () => patternUI.applyPatternById(match.patternId));
      item.append(button);
    }
    return item;
  }

  const patternUI = {
    getInvoke() {
      return pageHelpers.bridgeInvoke();
    },

    async loadPatterns() {
      const call = patternUI.getInvoke();
      if (!call) {
        console.warn('Command bridge not available: pattern templates not loaded');
        return;
      }
      const request = ++patternListRequest;
      try {
        const patterns = await call('get_patterns', { locale: currentLocale() });
        if (request === patternListRequest) patternUI.displayPatterns(patterns);
      } catch (error) {
        console.warn('Failed to load patterns:', error);
      }
    },

    displayPatterns(patterns) {
      const container = document.getElementById('patternTemplates');
      if (!container) {
        console.warn('Pattern templates container not found');
        return;
      }
      const header = element('div', 'pattern-header');
      header.append(element('span', 'pattern-icon', '📋'), ' ' + vt('pattern.header', 'Pattern Templates'));
      const list = element('div', 'pattern-list');
      list.append(...(Array.isArray(patterns) ? patterns : []).map(patternItem));
      container.replaceChildren(header, list);
    },

    // The pattern analysis of a DSL text, asked now: the answer's promise, or null without a bridge.
    requestAnalysis(dslText) {
      const call = patternUI.getInvoke();
      return call ? call('analyze_dsl_patterns', { input: dslText, locale: currentLocale() }) : null;
    },

    // `isCurrent`, when given, says whether the caller still wants the answer once it arrives;
    // `pending`, when given, is the answer of a `requestAnalysis` the caller already made.
    async analyzeCurrent(dslText, isCurrent, pending) {
      const answer = pending === undefined ? patternUI.requestAnalysis(dslText) : pending;
      if (!answer) return;
      try {
        const results = await answer;
        if (typeof isCurrent === 'function' && !isCurrent()) return;
        patternUI.displayMatchResults(results);
      } catch (error) {
        console.warn('Failed to analyze patterns:', error);
      }
    },

    displayMatchResults(results) {
      const container = document.getElementById('patternSuggestions');
      if (!container) return;
      const kept = (Array.isArray(results) ? results : []).filter((match) => match && match.matchScore > 0)
        .slice(0, MAX_SUGGESTIONS);
      // The same suggestions in the same language are already on show: a rebuild would only make the
      // window lay out and paint the panel again.
      const key = currentLocale() + '\n' + JSON.stringify(kept);
      if (shownSuggestions && shownSuggestions.key === key && shownSuggestions.container === container &&
          sameChildren(container, shownSuggestions.nodes)) return;
      container.replaceChildren();
      if (kept.length > 0) {
        const header = element('div', 'suggestion-header');
        header.append(element('span', 'suggestion-icon', '💡'), ' ' + vt('suggestion.header', 'Recommended Patterns'));
        const list = element('div', 'suggestion-list');
        list.append(...kept.map(suggestionItem));
        container.append(header, list);
      }
      shownSuggestions = { key, container, nodes: Array.from(container.childNodes) };
    },

    clearSuggestions() {
      const container = document.getElementById('patternSuggestions');
      if (container) container.replaceChildren();
      shownSuggestions = null;
    },

    applyPattern(pattern) {
      const ws = currentWorkspace();
      if (!ws) {
        console.warn('Workspace not available for pattern application');
        return;
      }
      try {
        // The clearing belongs to the same step: one undo brings the user's blocks back.
        window.projectManager.replaceAllOrNothing(() => asOneUndoStep(() => {
          ws.clear();
          let previous = null;
          for (const slot of pattern.blocks) {
            const block = createDrawnBlock(ws, slot.blockType, slot.defaultValue);
            if (previous) {
              connectUnder(previous, block);
            } else {
              block.moveBy(50, 50);
            }
            previous = block;
          }
        }));
      } catch (error) {
        console.error('Failed to apply pattern:', error);
      }
    },

    async applyPatternById(patternId) {
      const call = patternUI.getInvoke();
      if (!call) return;
      try {
        const patterns = await call('get_patterns', { locale: currentLocale() });
        const pattern = (Array.isArray(patterns) ? patterns : []).find((candidate) => candidate.id === patternId);
        if (pattern) patternUI.completePattern(pattern);
      } catch (error) {
        console.warn('Failed to apply pattern:', error);
      }
    },

    completePattern(pattern) {
      const ws = currentWorkspace();
      if (!ws) {
        console.warn('Workspace not available for pattern completion');
        return;
      }
      try {
        const current = blocksInReadingOrder(ws);
        const slots = pattern.blocks;
        const start = Math.max(0, patternUI.findPatternMatch(
          current.map((block) => patternUI.getBlockSignature(block.type)),
          slots.map((slot) => patternUI.getBlockSignature(slot.blockType))));
        const head = slots.slice(0, start);
        const tail = slots.slice(start + current.length);
        if (head.length === 0 && tail.length === 0) {
          // A full score with words beyond the pattern offers Apply too; a click that adds nothing must say so.
          alert(vt('suggestion.nothingToAdd', 'Nothing to add: the workspace already has as many blocks as this pattern.'));
          return;
        }
        asOneUndoStep(() => {
          let first = current[0] || null;
          for (const slot of head.slice().reverse()) {
            const block = createDrawnBlock(ws, slot.blockType, slot.defaultValue);
            if (first) validationUI.insertBlockBefore(block, first);
            first = block;
          }
          let attachment = current.length > 0 ? current[current.length - 1] : null;
          for (const slot of tail) {
            const block = createDrawnBlock(ws, slot.blockType, slot.defaultValue);
            if (attachment) {
              connectUnder(attachment, block);
            } else {
              block.moveBy(50, 50);
            }
            attachment = block;
          }
        });
      } catch (error) {
        console.error('Failed to complete pattern:', error);
      }
    },

    getBlockSignature(blockType) {
      const type = String(blockType);
      if (type.includes('noun')) return 'noun';
      const particle = PARTICLE_SIGNATURES.find((signature) => type.includes(signature));
      if (particle) return particle;
      if (type.includes('particle')) return 'particle_other';
      if (type.includes('verb')) return 'verb';
      return 'other';
    },

    // Where `current` stands inside `pattern`, both lists of signatures: 0 for an empty `current`,
    // else the first start at which every signature agrees, or -1.
    findPatternMatch(current, pattern) {
      if (current.length === 0) return 0;
      for (let start = 0; start + current.length <= pattern.length; start += 1) {
        if (current.every((signature, i) => signature === pattern[start + i])) return start;
      }
      return -1;
    },
  };

  // A stand-in that was put on window before the page's scripts ran (the browser tests of other
  // modules do so) stays in place.
  if (!window.validationUI) window.validationUI = validationUI;
  if (!window.patternUI) window.patternUI = patternUI;
})();
