// Template files: writes one stored template to a file the user picks and takes one in from a file,
// driven by the buttons of the My Templates flyout. The backend reads and writes; the store builds
// and checks the document.

(() => {
  const texT = pageHelpers.text;

  const TEMPLATE_FILE_NAME_LIMIT = 50;

  class TemplateExportManager {
    constructor() {
      this.initialized = false;
    }

    init() {
      if (this.initialized) return;
      this.initialized = true;
      console.log('Template Export Manager initialized');
    }

    // A suggested file name: no character that a file system refuses, white space runs as one "_",
    // at most 50 UTF-16 units and never half a character.
    sanitizeFileName(name) {
      const text = String(name === undefined || name === null ? '' : name)
        .replace(/[<>:"/\\|?*\u0000-\u001f\u007f]/g, '_')
        .replace(/\s+/g, '_');
      return cutUtf16(text, TEMPLATE_FILE_NAME_LIMIT);
    }

    failed(key, fallback, reason) {
      alert(`${texT(key, fallback)}: ${reason}`);
    }

    async exportTemplate(templateId) {
      const template = templateManager.getTemplateById(templateId);
      if (!template) {
        console.error('Template not found:', templateId);
        return;
      }
      const data = templateManager.exportTemplate(templateId);
      if (!data) {
        console.error('Failed to generate export data');
        return;
      }
      try {
        const path = await invoke('show_template_export_dialog', { defaultName: this.sanitizeFileName(template.name) });
        if (!path) {
          console.log('Export cancelled');
          return;
        }
        const result = await invoke('export_template', { path, template: data });
        if (result && result.success) {
          console.log('Template exported successfully:', result.path);
        } else {
          const message = result ? result.message : 'no answer';
          console.error('Export failed:', message);
          this.failed('template.export.failed', 'Export failed', message);
        }
      } catch (error) {
        console.error('Export error:', error);
        this.failed('template.export.failed', 'Export failed', workspaceDoor.fileFailureText(error));
      }
    }

    async importTemplate() {
      let data;
      try {
        const path = await invoke('show_template_import_dialog');
        if (!path) {
          console.log('Import cancelled');
          return;
        }
        data = await invoke('import_template', { path });
      } catch (error) {
        console.error('Import error:', error);
        this.failed('template.import.failed', 'Import failed', workspaceDoor.fileFailureText(error));
        return;
      }
      const problem = templateManager.importProblem(data);
      let record = null;
      if (!problem) {
        try {
          record = templateManager.importTemplate(data);
        } catch (error) {
          console.error('Import error:', error);
        }
      }
      if (!record) {
        console.error('Failed to import template');
        if (problem) {
          const reason = problem.reason || t('template.import.invalidMember', { member: problem.member });
          this.failed('template.import.failed', 'Import failed', reason);
        } else {
          alert(texT('template.import.failed', 'Import failed'));
        }
        return;
      }
      console.log('Template imported successfully:', record);
    }
  }

  const templateExportManagerInstance = new TemplateExportManager();
  window.TemplateExportManager = TemplateExportManager;
  window.templateExportManager = {
    init: () => templateExportManagerInstance.init(),
    exportTemplate: (id) => templateExportManagerInstance.exportTemplate(id),
    importTemplate: () => templateExportManagerInstance.importTemplate(),
    sanitizeFileName: (name) => templateExportManagerInstance.sanitizeFileName(name),
  };
})();
