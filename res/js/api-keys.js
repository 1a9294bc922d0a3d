// API-key dialog.
