// The start folder travels as the bytes of argv and getcwd: a folder named in another code page
// than UTF-8 is entered as it is, never through a decoded text.
#include "windows/StartFolder.h"

#include "gallery/base/SystemCause.h"
#include "platform/FolderList.h"
#include "platform/FolderPath.h"
#include "platform/PlatformError.h"

#include <cerrno>
#include <sys/stat.h>

StartArguments ReadStartArguments(int argc, const char* const* argv) {
    StartArguments arguments;
    for (int at = 1; at < argc; ++at) {
        // The argument is kept as its raw bytes, so a name in another encoding reaches the folder
        // list unchanged.
        const QByteArray argument(argv[at]);
        const QString shown = ReadableName(argument);
        // A lone "-" is taken as a folder name. "-x" is reported and ignored, and so is any later
        // non-option once a folder is set.
        if (argument.startsWith('-') && argument.size() > 1)
            arguments.ignored.append(
                QStringLiteral("tessellon: параметр \"%1\" пропущен: программа принимает "
                               "только папку, с которой начать")
                    .arg(shown));
        else if (arguments.folder)
            arguments.ignored.append(
                QStringLiteral("tessellon: аргумент \"%1\" пропущен: папка уже задана").arg(shown));
        else
            arguments.folder = argument;
    }
    return arguments;
}

QString EnterStartFolder(FolderList& folders, const std::optional<QByteArray>& named) {
    QByteArray start;
    QString failure;
    if (named) {
        // When stat shows an existing path that is not a folder, its parent is used instead. When
        // stat fails, the path stays as it is and SetFolder decides.
        start = AbsoluteFolderPath(*named);
        struct stat info {};
        if (::stat(start.constData(), &info) == 0 && !S_ISDIR(info.st_mode))
            start = ParentFolderPath(start);
    } else {
        start = CurrentFolderPath();
        // An empty current path means getcwd failed. Start stays empty, so SetFolder is skipped
        // and only the fallbacks are tried.
        if (start.isEmpty())
            failure = QStringLiteral("Не удаётся определить текущую папку. %1")
                          .arg(QString::fromStdString(CauseSentence(errno)));
    }
    if (!start.isEmpty()) {
        try {
            folders.SetFolder(start);
            return {};
        } catch (const PlatformError& error) {
            // The message is kept as the notice's first sentence, in case a fallback opens.
            failure = error.Message();
        }
    }
    // The fallbacks are tried in order. One that is empty or equal to the failed start is skipped,
    // so the failing folder is not tried twice.
    for (const QByteArray& fallback : {CurrentFolderPath(), HomeFolderPath(), QByteArray("/")}) {
        if (fallback.isEmpty() || fallback == start)
            continue;
        try {
            folders.SetFolder(fallback);
            return QStringLiteral("%1.\nВместо неё открыта папка \"%2\".")
                .arg(failure, folders.Folder());
        } catch (const PlatformError&) {
        }
    }
    // No folder could be entered, so only the failure is returned.
    return failure + '.';
}
