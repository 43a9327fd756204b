// Replaces Qt's combo-box interface for the drive box and the filter box, drop-down lists that
// cannot be typed into; the popup list, the value and the "show menu" action stay as Qt offers
// them.
#include "platform/AccessibleComboBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace {

// Qt's interface for these two boxes, with the ComboBox role, is replaced by this one. Only the
// value comes from the current entry, and the popup list is its single child.
class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }

    // Only Value gives the current entry. The name and every other kind come from
    // QAccessibleWidget, so the entry is no longer heard as the name.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return Box()->currentText();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        // Read from the popup view each time, so the state follows a popup opened with the mouse
        // too.
        state.expanded = Box()->view()->isVisible();
        return state;
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(Box()->view()) : nullptr;
    }
    // Agrees with child(): only the popup view's interface is at index 0, and anything else gives
    // -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == Box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    // Both show-menu and press toggle the popup. Other actions go to QAccessibleWidget.
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (Box()->view()->isVisible())
            Box()->hidePopup();
        else
            Box()->showPopup();
    }
};

QAccessibleInterface* NamedComboBoxFactory(const QString& className, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    if (!box || (className != QLatin1String("DriveBox") && className != QLatin1String("FilterBox")))
        return nullptr;
    return new NamedComboBox(box);
}

} // namespace

void NameComboBoxesByPurpose() {
    // A function-local static is initialised once, so the factory is installed only on the first
    // call. The comma expression just yields a bool to initialise it with.
    static const bool installed = (QAccessible::installFactory(NamedComboBoxFactory), true);
    Q_UNUSED(installed);
}
