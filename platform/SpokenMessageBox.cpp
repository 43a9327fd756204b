// Some texts begin with line breaks that set the words lower in their box ("\n\rПросмотреть
// результат ?"); read out, they are blank lines or "\r" before the words. Qt reads the box's
// text and its label's text as they stand, so both get the words alone.
#include "platform/SpokenMessageBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace {

class AccessibleSpokenBox : public QAccessibleWidget {
public:
    explicit AccessibleSpokenBox(SpokenMessageBox* box)
        : QAccessibleWidget(box, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text kind) const override {
        const auto* box = static_cast<const SpokenMessageBox*>(widget());
        switch (kind) {
        case QAccessible::Name: {
            const QString name = QAccessibleWidget::text(kind); // the caption
            return name.isEmpty() ? SpokenMessageBox::Spoken(box->text()) : name;
        }
        case QAccessible::Value:
            return SpokenMessageBox::Spoken(box->text());
        case QAccessible::Help:
            return SpokenMessageBox::Spoken(box->informativeText());
        default:
            return QAccessibleWidget::text(kind);
        }
    }
};

QAccessibleInterface* SpokenBoxFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("SpokenMessageBox") && object && object->isWidgetType())
        return new AccessibleSpokenBox(static_cast<SpokenMessageBox*>(object));
    return nullptr;
}

} // namespace

SpokenMessageBox::SpokenMessageBox(Icon icon, const QString& caption, const QString& text,
                                   StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, caption, text, buttons, parent) {
    static const bool factoryInstalled = (QAccessible::installFactory(SpokenBoxFactory), true);
    Q_UNUSED(factoryInstalled);
    setTextFormat(Qt::PlainText);
    // The label that shows the text is Qt's own, known by this name only.
    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setAccessibleName(Spoken(text));
}

QString SpokenMessageBox::Spoken(const QString& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    const auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    while (first < end && isBreak(text[first]))
        ++first;
    while (end > first && isBreak(text[end - 1]))
        --end;
    return text.mid(first, end - first);
}
