// Shared by the engine's, the controls' and the windows' tests: files to make, read and list,
// and rows that need what a bare machine lacks.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QtGlobal>

// The file's bytes, or "<missing>" when it cannot be read, which no expected content equals.
inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        qFatal("cannot write test file %s", qPrintable(path));
}

// Empty files of these names in folder.
inline void Touch(const QDir& folder, const QStringList& names) {
    for (const QString& name : names)
        WriteAll(folder.filePath(name), {});
}

// Every entry of folder, hidden and special ones too, by name.
inline QStringList Files(const QString& folder) {
    return QDir(folder).entryList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Names in the folder that a person would not expect: hidden temporaries and the like.
inline QStringList HiddenEntries(const QString& folder) {
    return QDir(folder)
        .entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot)
        .filter(QRegularExpression("^\\."));
}

// A row that needs root or an outside tool skips with the reason on a developer's machine and
// fails in CI, where the install script brings every tool and tests run as root: a silent skip
// there would hide a promise that is no longer kept. The ordinary user's pass of tools/test.sh
// (TESSELLON_USER_PASS) comes after the root pass that has run, or failed, every such row.
#define SKIP_OR_FAIL_IN_CI(why)                                                                    \
    do {                                                                                           \
        if (qEnvironmentVariable("CI") == "true" && qEnvironmentVariable("TESSELLON_USER_PASS") != "1") \
            QFAIL(why);                                                                            \
        QSKIP(why);                                                                                \
    } while (false)
