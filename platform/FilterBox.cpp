// The masks ride along as item data, so the shown descriptions never need to be parsed.
#include "platform/FilterBox.h"

#include "platform/FileList.h"

FilterBox::FilterBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    addItem(QStringLiteral("JPG"), QStringLiteral("*.jpg"));
    addItem(QStringLiteral("JPEG"), QStringLiteral("*.jpeg"));
    addItem(QStringLiteral("All Files"), QStringLiteral("*.*"));
    setCurrentIndex(0);
    connect(this, &QComboBox::currentIndexChanged, this, &FilterBox::PassMask);
}

QString FilterBox::Mask() const {
    return currentData().toString();
}

void FilterBox::SetFileList(FileList* fileList) {
    fileList_ = fileList;
    PassMask();
}

void FilterBox::PassMask() {
    if (fileList_)
        fileList_->SetMask(Mask());
}
