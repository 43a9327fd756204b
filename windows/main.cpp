// Start-up: the application object, the four windows in their fixed order, the message loop.
#include "windows/Main.h"
#include "platform/ErrorReportingApplication.h"
#include "platform/QtTranslation.h"
#include "windows/Help.h"
#include "windows/Process.h"
#include "windows/firstRun.h"

#include <QScreen>

int main(int argc, char** argv) {
    ErrorReportingApplication application(argc, argv);
    // The name captions every notice; no display name is set, since Qt would append it to
    // every window caption.
    QApplication::setApplicationName("Tessellon");
    // Without the translation (package qt6-translations-l10n) Qt's texts stay English; the
    // program itself works the same, so it starts anyway.
    if (!InstallRussianQtTexts(application))
        qWarning("Qt's Russian texts (qtbase_ru) were not found; Qt's own texts stay English.");
    // Lets Wayland docks find the installed desktop entry and its icon by the window's app id.
    QGuiApplication::setDesktopFileName("org.example.tessellon");

    // The secondary windows are owned by the main one: they stay above it, and closing the
    // main window alone ends the program.
    TForm1 Form1;
    ThelpForm helpForm(&Form1);
    TProcessForm ProcessForm(&Form1);
    TFirstRunForm FirstRunForm(&Form1);
    Form1.SetWindows(&helpForm, &ProcessForm, &FirstRunForm);

    if (const QScreen* screen = Form1.screen())
        Form1.move(screen->availableGeometry().center() - Form1.rect().center());
    Form1.show();
    return QApplication::exec();
}
