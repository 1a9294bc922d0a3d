// Template editor.
