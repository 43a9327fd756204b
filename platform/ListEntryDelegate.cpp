// Only the entry's rectangle changes; text, icon, selection and focus are the style's own.
#include "platform/ListEntryDelegate.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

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

void ListEntryDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // QIcon makes its selected look from the application's palette; a window that fixes its
    // colours would show a desktop's highlight on this one picture.
    if (option->icon.isNull() || !(option->state & QStyle::State_Selected))
        return;
    const QWidget* view = option->widget;
    const QStyle* style = view ? view->style() : QApplication::style();
    const qreal ratio = view ? view->devicePixelRatioF() : qApp->devicePixelRatio();
    const QPixmap normal = option->icon.pixmap(option->decorationSize, ratio);
    const QPixmap selected = style->generatedIconPixmap(QIcon::Selected, normal, option);
    QIcon icon(selected);
    icon.addPixmap(selected, QIcon::Selected);
    option->icon = icon;
}
