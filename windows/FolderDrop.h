// What a drop onto the main window names: a folder, or a file standing for its folder.
#pragma once

#include <QByteArray>
#include <optional>

class QMimeData;

// Whether data holds a local file or folder the window can take.
bool HoldsLocalPath(const QMimeData* data);
// The folder named by the first local file or folder of data, as the bytes of its path: the
// URL's percent-encoded bytes, so a name in another code page than UTF-8 keeps its bytes. A
// file that is not a folder stands for the folder that holds it; a path that does not exist is
// returned as it is, and entering it reports why.
std::optional<QByteArray> DroppedFolder(const QMimeData* data);
