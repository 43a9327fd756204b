// The progress window's placement: centred when first shown, where it was left afterwards.
#include "windows/Process.h"

#include <QProgressBar>
#include <QScreen>
#include <QTest>

class TestProcessWindow : public QObject {
    Q_OBJECT

private slots:
    void centredOnceThenKeepsItsPlace() {
        TProcessForm window;
        QCOMPARE(window.ProgressBar->value(), 0);
        QCOMPARE(window.ProgressBar->maximum(), 100);
        window.show();
        const QPoint screenCentre = window.screen()->availableGeometry().center();
        QVERIFY((window.geometry().center() - screenCentre).manhattanLength() <= 2);
        QVERIFY(!window.isModal());

        window.move(screenCentre.x() / 4, screenCentre.y() / 4);
        const QPoint left = window.pos();
        window.hide();
        window.show();
        QCOMPARE(window.pos(), left);
    }
};

QTEST_MAIN(TestProcessWindow)
#include "tst_processwindow.moc"
