// QR dialog.
