// Wizard editor.
