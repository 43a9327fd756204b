// The filter box: a drop-down list of file kinds ("JPG", "JPEG", "All Files") whose chosen
// mask it passes to its file list, which reads its names again when the mask differs.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QString>

class FileList;

class FilterBox : public QComboBox {
    Q_OBJECT
public:
    explicit FilterBox(QWidget* parent = nullptr);

    // The mask of the chosen entry ("*.jpg" at start).
    QString Mask() const;
    // From now on every choice sets its mask on fileList; the current mask is set at once.
    void SetFileList(FileList* fileList);

private:
    void PassMask();

    QPointer<FileList> fileList_;
};
