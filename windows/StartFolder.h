// The folder the program starts in: the one named on the command line, or the current one; and
// what the user is told when it cannot be used.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class FolderList;

// What the command line asks for, once Qt has taken its own options out of it.
struct StartArguments {
    // The first argument that is not an option, as the bytes it was given in.
    std::optional<QByteArray> folder;
    // One line for the error output per argument that is not used.
    QStringList ignored;
};

// The program takes one argument, a folder (or a file, meaning its folder). Options (arguments
// beginning with "-") and every argument after the folder are ignored, each with a line.
StartArguments ReadStartArguments(int argc, const char* const* argv);

// Enters the start folder in folders: named (made absolute against the current folder; a file
// that is not a folder stands for the folder that holds it), or the current folder when none is
// named. When it cannot be entered, the current folder, the home folder and "/" are tried in
// turn, and the notice returned says which folder could not be used, why, and which one is
// shown instead. Empty when the start folder was entered.
QString EnterStartFolder(FolderList& folders, const std::optional<QByteArray>& named);
