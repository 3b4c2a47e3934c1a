#pragma once

// Keeps the state of Qt's dialogs (the folders browsed, the view) from being stored between runs, as far as the
// platform lets it: the program stores nothing of the user's choices. Called before a dialog is made.
void KeepDialogStateOffDisk();
