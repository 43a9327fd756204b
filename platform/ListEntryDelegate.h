// Draws list entries at the fixed height the old lists used, shifted right by the depth that
// an entry keeps under IndentRole, so the folder list can show its path as a tree.
#pragma once

#include <QStyledItemDelegate>

class ListEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // An entry's depth (int) under this role moves it right by depth * IndentStep pixels.
    static constexpr int IndentRole = Qt::UserRole + 1;
    static constexpr int IndentStep = 8;

    ListEntryDelegate(int entryHeight, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // A selected entry's picture is tinted with the list's own palette, not the application's.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    int entryHeight_;
};
