// Compare dialog.
