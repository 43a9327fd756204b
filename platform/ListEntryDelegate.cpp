// Only the entry's rectangle changes; text, icon, selection and focus are the style's own.
#include "platform/ListEntryDelegate.h"

ListEntryDelegate::ListEntryDelegate(int entryHeight, QObject* parent)
    : QStyledItemDelegate(parent), entryHeight_(entryHeight) {}

void ListEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem shifted(option);
    shifted.rect.setLeft(option.rect.left() + index.data(IndentRole).toInt() * IndentStep);
    QStyledItemDelegate::paint(painter, shifted, index);
}

QSize ListEntryDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    return {natural.width() + index.data(IndentRole).toInt() * IndentStep, entryHeight_};
}
