// What every start of the program does, shared by main() and the start-up benchmark.
#include "windows/StartUp.h"

#include "platform/FolderList.h"
#include "platform/MessageBoxes.h"
#include "platform/QtTranslation.h"
#include "windows/StartFolder.h"

#include <QApplication>
#include <QScreen>

void PrepareApplication(QApplication& application) {
    // The name captions every notice; no display name is set, since Qt would append it to
    // every window caption.
    QApplication::setApplicationName("Tessellon");
    // Without the translation (package qt6-translations-l10n) Qt's texts stay English; the
    // program itself works the same, so it starts anyway.
    if (!InstallRussianQtTexts(application))
        qWarning("Qt's Russian texts (qtbase_ru) were not found; Qt's own texts stay English.");
    // Lets Wayland docks find the installed desktop entry and its icon by the window's app id.
    QGuiApplication::setDesktopFileName("org.example.tessellon");
}

ProgramWindows::ProgramWindows() : ProgramWindows(std::nullopt) {}

ProgramWindows::ProgramWindows(const std::optional<QByteArray>& startFolder) {
    Form1.SetWindows(&helpForm, &ProcessForm, &FirstRunForm);
    // The lists take their folder before the window is first shown.
    startNotice = EnterStartFolder(*Form1.DirectoryListBox1, startFolder);
    if (const QScreen* screen = Form1.screen())
        Form1.move(screen->availableGeometry().center() - Form1.rect().center());
}

void ProgramWindows::Show() {
    Form1.show();
    if (!startNotice.isEmpty())
        ShowNotice(&Form1, startNotice);
}
