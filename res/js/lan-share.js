// LAN dialog.
