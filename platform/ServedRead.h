// Reading a folder for a list without freezing the window: the folder list and the file list
// read through ReadServingEvents.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// Whether a folder whose own size is folderSize bytes is read without serving any event: a
// folder that says it holds at most a few thousand names is read in a few milliseconds. A size
// of 0, which says nothing (some network file systems), counts as large.
bool FolderReadAtOnce(qint64 folderSize);

// Whether folder lies on a volume this kernel holds itself. A network share (NFS, SMB, 9P, Ceph,
// AFS, Coda) and a FUSE volume answer every call through a server or a daemon: a read there
// takes as long as they take, however few names the folder holds, and what they change
// themselves no inotify watch hears. False when the volume cannot be told.
bool OnLocalVolume(const QByteArray& folder);

// Runs read on a thread of its own. The calling thread, the application's, waits: for a folder
// that FolderReadAtOnce takes on a local volume, without serving events; for any other (a
// share's folder is waited for as a large one), or once the folder has
// kept it waiting a moment (a share or a mount that is slow, or has stopped answering, even
// for the look at its size), in an event loop that serves paints, timers and posted calls but
// holds back keys and clicks. Returns read's result, or passes its failure on. Returns nothing
// when the application is told to quit meanwhile: the thread is then left to itself, never
// waited for, as the folder may keep it for ever. Outside the application's thread, or while
// it closes down, read simply runs on the calling thread. largeReadStarts, when given, runs on
// the reading thread before it reads a folder that is not read at once; for tests.
bool ReadServingEventsInto(const QByteArray& folder, const std::function<void()>& largeReadStarts,
                           std::function<void()> read);

template <class Result>
std::optional<Result> ReadServingEvents(const QByteArray& folder,
                                        const std::function<void()>& largeReadStarts,
                                        std::function<Result()> read) {
    // Shared with the thread, which may outlive this call.
    auto result = std::make_shared<std::optional<Result>>();
    if (!ReadServingEventsInto(folder, largeReadStarts,
                               [result, read = std::move(read)] { *result = read(); }))
        return std::nullopt;
    return std::move(*result);
}
