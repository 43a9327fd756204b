// The progress window's placement: centred when first shown, where it was left afterwards; its
// caption through the copies and the pages.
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

    // The bar's first steps count the copies, and the caption counts with them; from the first
    // page on the caption is the designed one.
    void captionCountsTheCopies_data() {
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("caption");
        const QString pages = "Идёт генерация HTML кода!";
        QTest::newRow("no copies, first page") << 40 << 0 << 0 << pages;
        QTest::newRow("no copies, last page") << 40 << 0 << 39 << pages;
        QTest::newRow("first copy") << 80 << 40 << 0 << "Уменьшенные копии: 0 из 40";
        QTest::newRow("twelve copies made") << 80 << 40 << 12 << "Уменьшенные копии: 12 из 40";
        QTest::newRow("last copy") << 80 << 40 << 39 << "Уменьшенные копии: 39 из 40";
        QTest::newRow("first page after the copies") << 80 << 40 << 40 << pages;
        QTest::newRow("last page after the copies") << 80 << 40 << 79 << pages;
    }
    void captionCountsTheCopies() {
        QFETCH(int, max);
        QFETCH(int, copies);
        QFETCH(int, position);
        QFETCH(QString, caption);
        TProcessForm window;
        window.Start(max, copies);
        QCOMPARE(window.ProgressBar->maximum(), max);
        QCOMPARE(window.windowTitle(), copies > 0
                                           ? "Уменьшенные копии: 0 из " + QString::number(copies)
                                           : QString("Идёт генерация HTML кода!"));
        window.SetPosition(position);
        QCOMPARE(window.ProgressBar->value(), position);
        QCOMPARE(window.windowTitle(), caption);
        // A run without copies after one with them shows the designed caption from the start.
        window.Start(max, 0);
        QCOMPARE(window.windowTitle(), QString("Идёт генерация HTML кода!"));
    }
};

QTEST_MAIN(TestProcessWindow)
#include "tst_processwindow.moc"
