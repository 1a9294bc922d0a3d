// The current project: the record, the file it belongs to and the unsaved-changes flag; new, open,
// save and save as through the project commands and the native dialogs; the window title; and the
// reading and applying of the workspace serialization, which the sharing features use too.

(() => {
  let currentProject = null;
  let currentFilePath = null;
  let isDirty = false;
  // The workspace as the last save wrote it, as text, until a change since is reported. The editor
  // reports a change on a later frame, so the report of an edit the save took in (text typed into a
  // block as Ctrl+S ended its editor) may arrive only after the save: it marks nothing, as the file
  // holds that edit already.
  let savedWorkspaceText = null;
  // While above zero, change reports are the program's own (a project being replaced) and mark
  // nothing; it falls back once the editor has delivered the reports queued until then.
  let quietReplacements = 0;
  // Who waits for the quiet to end: each is called once no replacement is quiet any more.
  let waitingForQuiet = [];

  const PROJECT_EXTENSION = '.moskel';

  const pt = pageHelpers.text;

  function callBackend(command, args) {
    if (typeof invoke !== 'function') return Promise.reject(new Error('No bridge to the application')); // bridge
    return args === undefined ? invoke(command) : invoke(command, args);
  }

  function isoNow() {
    return new Date().toISOString();
  }

  function createLocalProject(name) {
    const now = isoNow();
    return {
      version: '1.0.0',
      metadata: { name, description: null, createdAt: now, modifiedAt: now, author: null, tags: [] },
      workspace: {},
      settings: { zoom: 1.0, scrollX: 0, scrollY: 0 },
    };
  }

  // The editor delivers its change reports on a later frame. Resolves once those queued now have
  // been delivered; a page that draws no frames (a hidden window) is not waited for past a moment.
  function afterQueuedChangeReports() {
    return new Promise((resolve) => {
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        setTimeout(resolve, 0);
      };
      if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(finish, 0)); // browser
      setTimeout(finish, 250);
    });
  }

  // The reports that the replacement of the project causes, and those of edits still queued for
  // the project being replaced, must not mark the new one.
  function quietUntilReportsDelivered() {
    quietReplacements += 1;
    afterQueuedChangeReports().then(() => afterQueuedChangeReports()).then(() => {
      quietReplacements -= 1;
      if (quietReplacements > 0) return;
      const waiting = waitingForQuiet;
      waitingForQuiet = [];
      for (const resolve of waiting) resolve();
    });
  }

  // Settles once every replacement's own reports have been delivered, so that the next change
  // report is an edit that marks the project.
  function whenReplacementsQuiet() {
    if (quietReplacements === 0) return Promise.resolve();
    return new Promise((resolve) => waitingForQuiet.push(resolve));
  }

  // Only "/" separates folders here: a backslash is an ordinary character of a file name.
  function nameFromPath(path) {
    const fileName = String(path).split('/').pop();
    return fileName.endsWith(PROJECT_EXTENSION) ? fileName.slice(0, -PROJECT_EXTENSION.length) : fileName;
  }

  function windowTitle() {
    const name = currentProject && currentProject.metadata && currentProject.metadata.name;
    return (name ? name : 'Untitled') + (isDirty ? ' *' : '') + ' - Moskel';
  }

  // The backend may apply two title calls in either order, so they go one at a time, each with the
  // title of the moment it is sent: the window ends with the project's title however close together
  // the changes came (a save right behind the change report of text typed into a block).
  let titleCalls = Promise.resolve();

  function updateWindowTitle() {
    document.title = windowTitle();
    titleCalls = titleCalls.then(async () => {
      try {
        await callBackend('set_window_title', { title: windowTitle() });
      } catch (error) {
        console.error('Failed to set the window title:', error);
      }
    });
    return titleCalls;
  }

  // A change report of the editor: it marks nothing while a replacement is quiet.
  function markDirty() {
    if (quietReplacements > 0) return;
    markChanged();
  }

  // The workspace has changed from what the project holds (or its file, where one was saved).
  function markChanged() {
    if (savedWorkspaceText !== null) {
      if (workspaceText() === savedWorkspaceText) return;
      savedWorkspaceText = null;
    }
    if (isDirty) return;
    isDirty = true;
    updateWindowTitle();
  }

  function resetDirtyState() {
    isDirty = false;
    updateWindowTitle();
  }

  function hasUnsavedChanges() {
    return isDirty;
  }

  // Text typed into a block is in the block at once, but the editor reports the change only when the
  // block's text editor closes, and even then on a later frame.

  // Whether `element` is a block's inline text editor holding text typed since it opened (it starts
  // with the field's text as its default value).
  function typedInBlockEditor(element) {
    const area = typeof Blockly !== 'undefined' && Blockly.WidgetDiv ? Blockly.WidgetDiv.getDiv() : null;
    return Boolean(area) && (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) &&
      area.contains(element) && element.value !== element.defaultValue;
  }

  // True from the moment a block's text editor with typed text loses the focus (to the very button
  // that then asks about unsaved changes) until its change report has been delivered.
  let typedEditClosing = false;
  document.addEventListener('focusout', (event) => {
    if (!typedInBlockEditor(event.target)) return;
    typedEditClosing = true;
    afterQueuedChangeReports().then(() => { typedEditClosing = false; });
  }, true);

  // Ends the edit still open, as a click elsewhere would, so that it is reported as any other change.
  // Answers whether typed text is now on its way to the project as a change report.
  function endEditInProgress() {
    if (typeof Blockly === 'undefined' || !Blockly.WidgetDiv) return false;
    let typed = typedEditClosing;
    if (Blockly.WidgetDiv.isVisible()) {
      const area = Blockly.WidgetDiv.getDiv();
      typed = typed || (Boolean(area) && [...area.querySelectorAll('input, textarea')].some(typedInBlockEditor));
      Blockly.WidgetDiv.hide();
    }
    if (Blockly.DropDownDiv && Blockly.DropDownDiv.isVisible()) Blockly.DropDownDiv.hideWithoutAnimation();
    return typed;
  }

  // Whether the project has unsaved changes, asked before they are dropped or written: the edit in
  // progress counts, and its report is awaited so that a save takes it in.
  async function settleUnsavedChanges() {
    const typed = endEditInProgress();
    if (typed) await afterQueuedChangeReports();
    return typed || isDirty;
  }

  function getWorkspaceState() {
    if (typeof workspace === 'undefined' || !workspace) return {};
    return Blockly.serialization.workspaces.save(workspace);
  }

  function workspaceText() {
    return JSON.stringify(getWorkspaceState());
  }

  function getWorkspaceSettings() {
    if (typeof workspace === 'undefined' || !workspace) return { zoom: 1.0, scrollX: 0, scrollY: 0 };
    const metrics = workspace.getMetrics();
    return {
      zoom: workspace.scale || 1.0,
      scrollX: (metrics && metrics.viewLeft) || 0,
      scrollY: (metrics && metrics.viewTop) || 0,
    };
  }

  function applyWorkspaceSettings(settings) {
    if (typeof workspace === 'undefined' || !workspace || !settings || typeof settings !== 'object') return;
    if (settings.zoom !== undefined && settings.zoom !== 0 && settings.zoom !== workspace.scale) {
      workspace.setScale(settings.zoom);
    }
    if (settings.scrollX !== undefined && settings.scrollY !== undefined) {
      workspace.scroll(-settings.scrollX, -settings.scrollY);
    }
  }

  function hasWorkspace() {
    return typeof workspace !== 'undefined' && Boolean(workspace);
  }

  // --- Replacing the workspace all or nothing ------------------------------------------------------
  //
  // A replacement either builds the whole new content or leaves the user's blocks, history, view and
  // prompt as they were. A build that fails halfway may leave the editor itself unusable (connections
  // out of step with the blocks, a view that no longer draws), so the old content comes back in a
  // new workspace, never in the one the failure touched.

  function takeWorkspaceSnapshot() {
    if (!hasWorkspace()) return null;
    return {
      state: Blockly.serialization.workspaces.save(workspace),
      undo: [...workspace.getUndoStack()],
      redo: [...workspace.getRedoStack()],
      scale: workspace.scale,
      scrollX: workspace.scrollX,
      scrollY: workspace.scrollY,
    };
  }

  function restoreWorkspaceSnapshot(snapshot) {
    restoreAfterFailedRebuild(snapshot.state);
    if (!hasWorkspace()) return;
    // The history's events name the workspace they belong to; they now belong to this one.
    for (const event of [...snapshot.undo, ...snapshot.redo]) event.workspaceId = workspace.id;
    workspace.getUndoStack().splice(0, Infinity, ...snapshot.undo);
    workspace.getRedoStack().splice(0, Infinity, ...snapshot.redo);
    // The view is bounded by the blocks' drawn extent: they are drawn first.
    if (Blockly.renderManagement) Blockly.renderManagement.triggerQueuedRenders(workspace);
    Blockly.svgResize(workspace);
    if (typeof snapshot.scale === 'number' && snapshot.scale !== workspace.scale) workspace.setScale(snapshot.scale);
    workspace.scroll(snapshot.scrollX, snapshot.scrollY);
    if (typeof updateUndoRedoButtons === 'function') updateUndoRedoButtons(); // optional
    refreshBlockCounter();
  }

  // Text typed into a block whose editor is still open lives in the workspace being replaced: its
  // change report would reach a workspace that is gone, or arrive after the new content. The edit
  // ends here and its change marks the project at once.
  function settleOpenEdit() {
    if (endEditInProgress()) markDirty();
  }

  // The one way the workspace is rebuilt, replaced or cleared (a change of language, New, Open, a
  // project from the sidebar, a received or generated workspace, a wizard or a pattern): the open edit
  // ends first and the unsaved mark is settled, then `change` runs. When it throws, `beforeRestore`
  // runs first (a caller's own state, such as the language) and then the workspace as it was comes
  // back; the error is thrown on.
  function replaceAllOrNothing(change, beforeRestore) {
    settleOpenEdit();
    const snapshot = takeWorkspaceSnapshot();
    try {
      return change();
    } catch (error) {
      try {
        if (typeof beforeRestore === 'function') beforeRestore();
      } catch (restoreError) {
        console.error('Failed to undo the change before restoring the workspace:', restoreError);
      }
      if (snapshot) {
        try {
          restoreWorkspaceSnapshot(snapshot);
        } catch (restoreError) {
          console.error('Failed to restore the previous workspace:', restoreError);
        }
      }
      throw error;
    }
  }

  // Clears the workspace and its history and loads `state` into it as a change of the program's
  // own; `marksProject` says whether it marks the current project. Such a load is itself the change,
  // so it marks the project at once, also while the quiet of a replacement just before it lasts
  // (the first project of the start-up, say), which its reports would find; an empty workspace
  // loaded over an empty one changes nothing.
  function replaceContent(state, marksProject) {
    const hadBlocks = workspace.getAllBlocks(false).length > 0;
    const apply = () => {
      workspace.clear();
      if (state && typeof state === 'object' && Object.keys(state).length > 0) {
        Blockly.serialization.workspaces.load(state, workspace);
      }
    };
    try {
      runWorkspaceLoad(apply, { marksProject });
    } finally {
      workspace.clearUndo();
      if (typeof updateUndoRedoButtons === 'function') updateUndoRedoButtons(); // optional
    }
    if (marksProject && (hadBlocks || workspace.getAllBlocks(false).length > 0)) markChanged();
    previewBlocks();
  }

  function replaceWorkspaceContent(state, marksProject) {
    replaceAllOrNothing(() => replaceContent(state, marksProject));
  }

  // Refuses block data from outside before anything changes (the page's one check of it). None at
  // all stands for the empty workspace.
  function checkIncomingWorkspace(state) {
    if (window.workspaceDoor && state !== undefined && state !== null) window.workspaceDoor.checkWorkspace(state);
  }

  // Applies a workspace serialization received from elsewhere (a QR code, another computer): it
  // marks the current project as changed. A refusal or a failure of the block editor is
  // thrown on, with the workspace as it was.
  function loadWorkspaceState(state) {
    if (!hasWorkspace()) {
      console.log('Workspace not initialized');
      return;
    }
    checkIncomingWorkspace(state);
    replaceWorkspaceContent(state, true);
  }

  function refreshBlockCounter() {
    updateBlockCounter();
  }

  function addToProjectIndex(project, path) {
    const index = window.projectIndex;
    if (index && typeof index.addToIndex === 'function') { // optional
      try {
        index.addToIndex(project, path);
      } catch (error) {
        console.error('Failed to update the project index:', error);
      }
    }
    const sidebar = window.projectSidebar;
    if (sidebar && typeof sidebar.render === 'function') { // optional
      try {
        sidebar.render();
      } catch (error) {
        console.error('Failed to render the project sidebar:', error);
      }
    }
  }

  async function confirmDiscardChanges() {
    const title = pt('project.unsaved.title', 'Unsaved Changes');
    const message = pt('project.unsaved.message', 'You have unsaved changes. Do you want to discard them?');
    try {
      return (await callBackend('show_confirm_dialog', { title, message })) === true;
    } catch (error) {
      console.error('Confirm dialog failed, asking in the page:', error);
      return (await confirm(message)) === true;
    }
  }

  async function newProject(confirmDiscard = true) {
    if (confirmDiscard && (await settleUnsavedChanges()) && !(await confirmDiscardChanges())) return false;
    let project;
    try {
      project = await callBackend('create_new_project', { name: 'Untitled' });
    } catch (error) {
      console.error('Failed to create a project, making one locally:', error);
      project = createLocalProject('Untitled');
    }
    setCurrentProject(project, null);
    if (typeof workspace !== 'undefined' && workspace) {
      replaceWorkspaceContent(null, false);
      refreshBlockCounter();
    } else if (typeof updateUndoRedoButtons === 'function') { // optional
      updateUndoRedoButtons();
    }
    updateWindowTitle();
    return true;
  }

  // The user tags projects in the sidebar, which keeps the tags in the project index; a save writes
  // the tags of the project's file there into the project, so they travel with the file.
  function indexedTags(path) {
    const index = window.projectIndex;
    if (!path || !index || typeof index.getProject !== 'function') return null; // optional
    const entry = index.getProject(path);
    return entry && Array.isArray(entry.tags) ? [...entry.tags] : null;
  }

  async function saveProject(saveAs = false) {
    // The text still being typed is in its block once the editor has ended, and so in the file.
    endEditInProgress();
    if (!currentProject) currentProject = createLocalProject('Untitled');
    const project = currentProject;
    project.workspace = getWorkspaceState();
    const writtenText = JSON.stringify(project.workspace);
    project.settings = getWorkspaceSettings();
    project.metadata.modifiedAt = isoNow();
    const tags = indexedTags(currentFilePath);
    if (tags) project.metadata.tags = tags;

    let path = currentFilePath;
    if (!path || saveAs) {
      try {
        path = await callBackend('show_save_dialog', { defaultName: (project.metadata.name || '') + PROJECT_EXTENSION });
      } catch (error) {
        console.error('Save dialog failed:', error);
        return false;
      }
      if (!path) {
        console.log('Save cancelled');
        return false;
      }
    }

    const name = nameFromPath(path);
    const toWrite = { ...project, metadata: { ...project.metadata, name } };
    try {
      await callBackend('save_project', { path, project: toWrite });
    } catch (error) {
      console.error('Failed to save project:', error);
      alert(pt('project.save.failed', 'Failed to save project') + ': ' + pageHelpers.errorText(error));
      return false;
    }
    project.metadata.name = name;
    if (currentProject === project) {
      currentFilePath = path;
      // Clean when the workspace is what the file holds, whenever the reports of the edits in it
      // arrive; a change made while the save waited keeps the mark.
      if (workspaceText() === writtenText) {
        isDirty = false;
        savedWorkspaceText = writtenText;
      }
    }
    updateWindowTitle();
    addToProjectIndex(project, path);
    return true;
  }

  async function loadProject() {
    if ((await settleUnsavedChanges()) && !(await confirmDiscardChanges())) return false;
    let path;
    try {
      path = await callBackend('show_open_dialog');
    } catch (error) {
      console.error('Open dialog failed:', error);
      return false;
    }
    if (!path) {
      console.log('Open cancelled');
      return false;
    }
    let project;
    try {
      project = await callBackend('load_project', { path });
    } catch (error) {
      console.error('Failed to load project:', error);
      alert(pt('project.load.failed', 'Failed to load project') + ': ' + workspaceDoor.fileFailureText(error));
      return false;
    }

    try {
      applyOpenedProject(project, path);
    } catch (error) {
      alert(pt('project.load.failed', 'Failed to load project') + ': ' + pageHelpers.errorText(error));
      return false;
    }
    addToProjectIndex(project, path);
    return true;
  }

  // Makes a loaded project current: its workspace, view, file path and a clean flag. Block data or
  // view settings that cannot be applied are refused before anything changes; when the block editor
  // fails on the workspace, the previous project, path, flag and workspace come back. Either way the
  // error is thrown on.
  function applyOpenedProject(project, path) {
    const record = project !== null && typeof project === 'object' ? project : {};
    checkIncomingWorkspace(record.workspace);
    if (window.workspaceDoor) window.workspaceDoor.checkView(record.settings);
    // Everything the opening replaces, so that a failure leaves the previous project as it was.
    const previous = { project: currentProject, path: currentFilePath, dirty: isDirty };
    const restoreProject = () => {
      currentProject = previous.project;
      currentFilePath = previous.path;
      isDirty = previous.dirty;
    };
    setCurrentProject(project, path);
    try {
      if (hasWorkspace()) {
        replaceAllOrNothing(() => {
          replaceContent(record.workspace, false);
          applyWorkspaceSettings(record.settings);
        }, restoreProject);
      }
    } catch (error) {
      console.error('Failed to apply the opened project:', error);
      restoreProject();
      refreshBlockCounter();
      updateWindowTitle();
      throw error;
    }
    refreshBlockCounter();
    updateWindowTitle();
  }

  // Makes `project` current at `path` with a clean flag; the reports its replacement causes mark nothing.
  function setCurrentProject(project, path) {
    quietUntilReportsDelivered();
    savedWorkspaceText = null;
    currentProject = project;
    currentFilePath = path;
    isDirty = false;
  }

  async function initProjectManager() {
    try {
      await newProject(false);
    } catch (error) {
      console.error('Failed to start the project manager:', error);
    }
  }

  // A stand-in that is already there (a test's) keeps its own members.
  (() => {
    const manager = window.projectManager || (window.projectManager = /** @type {ProjectManager} */ ({}));
    const members = {
      init: initProjectManager,
      newProject,
      saveProject,
      loadProject,
      getWorkspaceState,
      loadWorkspaceState,
      replaceAllOrNothing,
      whenReplacementsQuiet,
      markDirty,
      resetDirtyState,
      hasUnsavedChanges,
      endEditInProgress,
      settleUnsavedChanges,
      getCurrentProject: () => currentProject,
      getCurrentFilePath: () => currentFilePath,
      setCurrentProject,
      applyOpenedProject,
      updateWindowTitle,
    };
    for (const [name, member] of Object.entries(members)) {
      if (!(name in manager)) manager[name] = member;
    }
  })();
  // The workspace serialization, read and applied by name by the sharing modules.
  window.getWorkspaceState = getWorkspaceState;
  window.loadWorkspaceState = loadWorkspaceState;
  window.replaceWorkspaceContent = replaceWorkspaceContent;
})();
