// Template file export and import.
