// Category editor.
