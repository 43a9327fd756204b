// The program itself run as a user runs it from a terminal or a script, with no display at all:
// its exit status and what it wrote.
#pragma once

#include "../AsNobody.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>

// A fresh folder for one test that every user may enter, since some rows run the program as
// nobody; invalid when it could not be made.
inline std::unique_ptr<QTemporaryDir> OpenToEveryone() {
    auto root = std::make_unique<QTemporaryDir>();
    if (root->isValid())
        ::chmod(QFile::encodeName(root->path()).constData(), 0755);
    return root;
}

struct Run {
    int status = -1; // -1: did not end by itself within the time
    QString out;
    QString err;
};

inline QProcessEnvironment WithoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    return environment;
}

// Starts the program as nobody when asNobody (the caller must be root).
inline void Start(QProcess& program, const QStringList& arguments, bool asNobody = false,
                  const QProcessEnvironment& environment = WithoutDisplay()) {
    program.setProcessEnvironment(environment);
    // Started where everyone may look: a run of the window in this process may have left it in
    // a folder since removed.
    program.setWorkingDirectory(QDir::tempPath());
    if (asNobody)
        program.setChildProcessModifier([] {
            if (!BecomeNobody())
                ::_exit(99);
        });
    program.start(TESSELLON_PROGRAM, arguments);
}

// Waits for the program to end; one still running after waitMs is killed.
inline Run Ended(QProcess& program, int waitMs = 60000) {
    if (!program.waitForFinished(waitMs)) {
        program.kill();
        program.waitForFinished();
        return {};
    }
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

inline Run Program(const QStringList& arguments, bool asNobody = false,
                   const QProcessEnvironment& environment = WithoutDisplay()) {
    QProcess program;
    Start(program, arguments, asNobody, environment);
    return Ended(program);
}
