// Guided wizards.
