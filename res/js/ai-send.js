// Send panel.
