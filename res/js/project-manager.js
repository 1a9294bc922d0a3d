// Current project: new, open, save.
