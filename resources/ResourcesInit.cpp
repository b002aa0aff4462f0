// Keeps the resource library non-empty before any .qrc exists.
