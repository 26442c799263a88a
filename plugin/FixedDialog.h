// The plug-in's dialogs: a fixed dialog border, centred on the screen, and
// above the host's window whenever they are shown.
#pragma once

class QDialog;

// Call once the dialog's layout is complete.
void MakeFixedCentredDialog(QDialog* dialog);

// Call before each showing. The host's main window may stay on top of other
// windows, and the plug-in's dialogs have no parent (the host may destroy its
// windows, the plug-in keeps its dialogs): the dialog is made transient for
// the host's window, kept on top like it, and raised and given the focus once
// shown, so that a poll never waits behind the window that started it.
void ShowAboveHost(QDialog* dialog);
