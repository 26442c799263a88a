// The plug-in's dialogs have a fixed dialog border and open centred on the screen.
#pragma once

class QDialog;

// Call once the dialog's layout is complete.
void MakeFixedCentredDialog(QDialog* dialog);
