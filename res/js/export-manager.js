// Export dialog.
