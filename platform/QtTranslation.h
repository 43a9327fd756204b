// Qt's own texts (standard buttons, the file dialog, edit menus) in Russian, like the
// program's own, whatever language the desktop runs in.
#pragma once

class QCoreApplication;

// Installs qtbase_ru from Qt's translations folder into application; false when it is missing
// or unreadable, and Qt's texts then stay English.
bool InstallRussianQtTexts(QCoreApplication& application);
