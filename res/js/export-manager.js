// The export dialog: writes the current prompt (text, Markdown or JSON) or the whole project with
// its prompt to a file the user picks, with a preview of what is exported.

(() => {
  const et = pageHelpers.text;

  class ExportManager {
    constructor() {
      this.modal = null;
      this.currentExportType = 'prompt';
      this.currentFormat = 'txt';
    }

    async init() {
      this.modal = document.getElementById('exportModal');
      if (!this.modal) {
        console.warn('Export modal not found');
        return;
      }
      this.bindEvents();
    }

    bindEvents() {
      pageHelpers.wireDialog(this.modal, {
        btnCloseExportModal: () => this.hideModal(),
        btnCancelExport: () => this.hideModal(),
        btnConfirmExport: () => this.executeExport(),
      }, () => this.hideModal());
      this.modal.querySelectorAll('input[name="exportType"]').forEach((radio) => {
        radio.addEventListener('change', () => {
          if (!radio.checked) return;
          this.currentExportType = radio.value;
          this.updateFormatOptions();
          this.updatePreview();
        });
      });
      this.modal.querySelectorAll('input[name="exportFormat"]').forEach((radio) => {
        radio.addEventListener('change', () => {
          if (!radio.checked) return;
          this.currentFormat = radio.value;
          this.updatePreview();
        });
      });
    }

    showModal() {
      if (!this.modal) return;
      this.currentExportType = 'prompt';
      this.currentFormat = 'txt';
      const promptType = document.getElementById('exportTypePrompt');
      const txtFormat = document.getElementById('exportFormatTxt');
      if (promptType) promptType.checked = true;
      if (txtFormat) txtFormat.checked = true;
      this.updateFormatOptions();
      this.updatePreview();
      this.modal.classList.add('modal-visible');
    }

    hideModal() {
      if (this.modal) this.modal.classList.remove('modal-visible');
    }

    updateFormatOptions() {
      const show = (id, visible) => {
        const label = document.getElementById(id);
        if (label) label.style.display = visible ? 'block' : 'none';
      };
      if (this.currentExportType === 'project') {
        show('formatOptionTxt', false);
        show('formatOptionMd', false);
        show('formatOptionJson', true);
        this.currentFormat = 'json';
        const json = document.getElementById('exportFormatJson');
        if (json) json.checked = true;
      } else {
        show('formatOptionTxt', true);
        show('formatOptionMd', true);
        show('formatOptionJson', true);
      }
    }

    updatePreview() {
      const preview = document.getElementById('exportPreviewContent');
      if (!preview) return;
      const prompt = this.getCurrentPrompt();
      if (!prompt) {
        preview.textContent = et('export.noContent', 'No prompt to export. Create a prompt first.');
        return;
      }
      if (this.currentExportType === 'project') {
        preview.textContent = this.generateProjectJsonPreview(prompt);
      } else if (this.currentFormat === 'md') {
        preview.textContent = this.generateMarkdown(prompt);
      } else if (this.currentFormat === 'json') {
        preview.textContent = this.generatePromptJson(prompt);
      } else {
        preview.textContent = prompt;
      }
    }

    getCurrentPrompt() {
      const view = document.getElementById('promptPreview');
      if (!view || view.querySelector('.placeholder')) return '';
      return view.textContent || '';
    }

    generateMarkdown(content) {
      return '# Generated Prompt\n\n' + content + '\n';
    }

    // The page's own rendering for the preview; the written document is the backend's.
    generatePromptJson(content) {
      return JSON.stringify({ type: 'prompt', version: '1.0.0', exportedAt: new Date().toISOString(), content }, null, 2);
    }

    generateProjectJsonPreview(promptContent) {
      const manager = window.projectManager;
      const project = manager && typeof manager.getCurrentProject === 'function' ? manager.getCurrentProject() : null; // optional
      const metadata = project && project.metadata ? project.metadata : { name: 'Untitled' };
      return JSON.stringify({
        type: 'project_export',
        version: '1.0.0',
        exportedAt: new Date().toISOString(),
        project: { metadata, workspace: '... (workspace data)', settings: '... (settings data)' },
        generatedPrompt: promptContent,
      }, null, 2);
    }

    generateDefaultFileName() {
      if (this.currentExportType === 'project') {
        const manager = window.projectManager;
        const project = manager && typeof manager.getCurrentProject === 'function' ? manager.getCurrentProject() : null; // optional
        const name = project && project.metadata && project.metadata.name;
        return (name || 'project') + '-export';
      }
      const stamp = new Date().toISOString().replace(/[:.]/g, '-').replace('T', '-').slice(0, 19);
      return 'prompt-' + stamp;
    }

    async executeExport() {
      const prompt = this.getCurrentPrompt();
      if (this.currentExportType === 'prompt' && !prompt) {
        alert(et('export.noContent', 'No prompt to export. Create a prompt first.'));
        return;
      }
      try {
        const path = await invoke('show_export_dialog', { defaultName: this.generateDefaultFileName(), format: this.currentFormat });
        if (!path) {
          console.log('Export cancelled');
          return;
        }
        let result;
        if (this.currentExportType === 'prompt') {
          result = await invoke('export_prompt', { path, content: prompt, format: this.currentFormat });
        } else {
          const manager = window.projectManager;
          const project = manager && typeof manager.getCurrentProject === 'function' ? manager.getCurrentProject() : null; // optional
          if (!project) {
            alert(et('export.noProject', 'No project to export.'));
            return;
          }
          project.workspace = manager.getWorkspaceState();
          project.metadata.modifiedAt = new Date().toISOString();
          result = await invoke('export_project', { path, project, prompt });
        }
        if (result && result.success) {
          this.hideModal();
          console.log('Export successful:', result.path);
        } else {
          alert(et('export.failed', 'Export failed') + ': ' + (result ? result.message : ''));
        }
      } catch (error) {
        console.error('Export failed:', error);
        alert(et('export.failed', 'Export failed') + ': ' + pageHelpers.errorText(error));
      }
    }
  }

  const exportManagerInstance = new ExportManager();
  // A stand-in that is already there (a test's) keeps its own members.
  (() => {
    const manager = window.exportManager || (window.exportManager = /** @type {PageModules['exportManager']} */ ({}));
    const members = {
      init: () => exportManagerInstance.init(),
      showModal: () => exportManagerInstance.showModal(),
      hideModal: () => exportManagerInstance.hideModal(),
      generateMarkdown: (content) => exportManagerInstance.generateMarkdown(content),
      generatePromptJson: (content) => exportManagerInstance.generatePromptJson(content),
      getCurrentPrompt: () => exportManagerInstance.getCurrentPrompt(),
    };
    for (const [name, member] of Object.entries(members)) {
      if (!(name in manager)) manager[name] = member;
    }
  })();
})();
