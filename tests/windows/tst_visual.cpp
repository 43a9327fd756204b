// The windows as users see them: every window grabbed offscreen and compared with the reference
// pictures kept in tests/windows/reference, at the device pixel ratio the test runs with
// (QT_SCALE_FACTOR 1 and 2 from CMake). Fonts (DejaVu through FONTCONFIG_FILE), style (Fusion)
// and the application palette are fixed, so the pictures are the same on every machine.
// TESSELLON_REFRESH_REFERENCES=1 writes the references instead (tools/refresh-references.sh).
#include "platform/DriveBox.h"
#include "platform/ErrorReportingApplication.h"
#include "platform/MessageBoxes.h"
#include "windows/StartUp.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

const char* const ReferenceFolder = TESSELLON_REFERENCE_DIR;

// A channel may differ by this much: antialiasing of another FreeType build, never a change
// of look.
constexpr int Tolerance = 24;

QString Scale() {
    return QString("%1x").arg(qRound(qApp->devicePixelRatio()));
}

QImage Pixels(const QPixmap& shot) {
    return shot.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixels that differ by more than the tolerance in some channel, marked red on a faded copy of
// the expected picture; none when the pictures agree. A difference in size counts every pixel.
int Differences(const QImage& expected, const QImage& actual, QImage* marked) {
    if (expected.size() != actual.size()) {
        *marked = actual;
        return actual.width() * actual.height();
    }
    *marked = QImage(expected.size(), QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = expected.pixel(x, y), b = actual.pixel(x, y);
            const int worst =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            const int grey = 192 + qGray(a) / 4;
            marked->setPixel(x, y, worst > Tolerance ? qRgb(255, 0, 0) : qRgb(grey, grey, grey));
            count += worst > Tolerance;
        }
    }
    return count;
}

QString FailureFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + "/visual-failures";
    QDir().mkpath(folder);
    return folder;
}

// A dark desktop palette of the kind qt6ct's "darker" scheme gives.
QPalette DarkPalette() {
    QPalette dark(QColor(220, 220, 220), QColor(53, 53, 53), QColor(80, 80, 80), QColor(20, 20, 20),
                  QColor(40, 40, 40), QColor(230, 230, 230), Qt::white, QColor(30, 30, 30),
                  QColor(45, 45, 45));
    dark.setColor(QPalette::Highlight, QColor(200, 120, 0));
    dark.setColor(QPalette::Link, QColor(120, 180, 255));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    return dark;
}

} // namespace

class TestVisual : public QObject {
    Q_OBJECT

private:
    QTemporaryDir top_{"/tmp/tessellon-visual-XXXXXX"};
    QDir pictures_;
    QString startFolder_;
    std::unique_ptr<ProgramWindows> windows_;

    ProgramWindows& Windows() {
        if (!windows_) {
            QDir::setCurrent(pictures_.path());
            windows_ = std::make_unique<ProgramWindows>();
            auto* drives = windows_->Form1.findChild<DriveBox*>("DriveComboBox1");
            drives->SetVolumes({{"/", ""}});
            drives->SelectVolumeOf(pictures_.path());
        }
        return *windows_;
    }

    static void ShowActive(QWidget* window) {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::qWait(50); // late layouts and repaints
    }

    // Compares a grab with its reference; on a difference the actual picture and the marked
    // difference are written and named in the failure.
    static void Compare(const QPixmap& shot, const QString& name) {
        const QString file = QString("%1@%2.png").arg(name, Scale());
        const QString reference = QDir(ReferenceFolder).filePath(file);
        const QImage actual = Pixels(shot);
        if (qEnvironmentVariableIntValue("TESSELLON_REFRESH_REFERENCES")) {
            QVERIFY2(actual.save(reference), qPrintable("cannot write " + reference));
            qInfo("wrote %s", qPrintable(reference));
            return;
        }
        const QImage expected(reference);
        QVERIFY2(!expected.isNull(),
                 qPrintable("no reference " + reference + "; run tools/refresh-references.sh"));
        QImage marked;
        const int differing =
            Differences(expected.convertToFormat(QImage::Format_ARGB32), actual, &marked);
        if (differing == 0)
            return;
        const QString actualFile =
            FailureFolder() + "/" + QString(file).replace(".png", "-actual.png");
        const QString diffFile = FailureFolder() + "/" + QString(file).replace(".png", "-diff.png");
        actual.save(actualFile);
        marked.save(diffFile);
        QFAIL(qPrintable(QString("%1 differs from %2 in %3 pixels (size %4x%5, expected %6x%7); "
                                 "actual: %8, difference: %9")
                             .arg(name, reference)
                             .arg(differing)
                             .arg(actual.width())
                             .arg(actual.height())
                             .arg(expected.width())
                             .arg(expected.height())
                             .arg(actualFile, diffFile)));
    }

private slots:
    void initTestCase() {
        QApplication::setApplicationName("Tessellon");
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
        QApplication::setFont(QFont("DejaVu Sans", 9));
        QApplication::setCursorFlashTime(0); // a text cursor that blinks is never the same twice
        QCOMPARE(QFontInfo(QApplication::font()).family(), QString("DejaVu Sans"));

        // The folder list shows the whole path, so it is the same path on every machine but for
        // the temporary folder's own letters, which the list cuts off: "tessellon-vis…". Each
        // run has a folder of its own, so two runs at once never share one.
        startFolder_ = QDir::currentPath();
        QVERIFY(top_.isValid());
        pictures_ = QDir(top_.path() + "/Фото/Отпуск");
        QVERIFY(QDir().mkpath(pictures_.path()));
        QVERIFY(QDir().mkpath(pictures_.filePath("2023")));
        for (const char* name : {"beach.jpg", "harbour.jpg", "lighthouse.jpg", "market.jpg"}) {
            QFile file(pictures_.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    void cleanupTestCase() {
        windows_.reset();
        QDir::setCurrent(startFolder_);
    }

    void windows_data() {
        QTest::addColumn<QString>("window");
        for (const char* name : {"Form1", "helpForm", "FirstRunForm", "ProcessForm"})
            QTest::newRow(name) << QString(name);
    }
    void windows() {
        QFETCH(QString, window);
        ProgramWindows& w = Windows();
        QWidget* shown = window == "Form1"          ? static_cast<QWidget*>(&w.Form1)
                         : window == "helpForm"     ? static_cast<QWidget*>(&w.helpForm)
                         : window == "FirstRunForm" ? static_cast<QWidget*>(&w.FirstRunForm)
                                                    : static_cast<QWidget*>(&w.ProcessForm);
        w.ProcessForm.ProgressBar->setMaximum(10);
        w.ProcessForm.ProgressBar->setValue(4);
        ShowActive(shown);
        const QPixmap shot = shown->grab();
        shown->hide();
        Compare(shot, window);
    }

    // The closing question of a run, as the program asks it.
    void question() {
        ProgramWindows& w = Windows();
        ShowActive(&w.Form1);
        QPixmap shot;
        QTimer::singleShot(0, this, [&shot] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box)
                return;
            QTest::qWait(50);
            shot = box->grab();
            static_cast<QDialog*>(box)->reject();
        });
        const bool yes = AskYesNo(&w.Form1, "Просмотреть результат ?", "Файлы успешно обработаны!",
                                  YesDoes::Harmless);
        QVERIFY(!yes);
        QVERIFY2(!shot.isNull(), "no question was shown");
        Compare(shot, "question");
    }

    // The designed colours hold under a dark desktop palette: not one pixel changes.
    void mainWindowUnderADarkPalette() {
        ProgramWindows& w = Windows();
        ShowActive(&w.Form1);
        const QImage designed = Pixels(w.Form1.grab());
        QApplication::setPalette(DarkPalette());
        const auto restore =
            qScopeGuard([] { QApplication::setPalette(QApplication::style()->standardPalette()); });
        QTest::qWait(50);
        const QImage dark = Pixels(w.Form1.grab());
        QImage marked;
        const int differing = Differences(designed, dark, &marked);
        if (differing != 0) {
            const QString actualFile = FailureFolder() + "/main-dark@" + Scale() + "-actual.png";
            const QString diffFile = FailureFolder() + "/main-dark@" + Scale() + "-diff.png";
            dark.save(actualFile);
            marked.save(diffFile);
            QFAIL(qPrintable(QString("%1 pixels change under a dark palette; actual: %2, "
                                     "difference: %3")
                                 .arg(differing)
                                 .arg(actualFile, diffFile)));
        }
    }

    // Each picture button shows its whole picture: every opaque pixel of it, at the screen's
    // density, in one place on the button; and a screen reader can name the button.
    void pictureButtons_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("name");
        QTest::newRow("SpeedButton1") << ":/pictures/create.png"
                                      << "Создать галерею";
        QTest::newRow("SpeedButton2") << ":/pictures/exit.png"
                                      << "Выход";
        QTest::newRow("SpeedButton3") << ":/pictures/about.png"
                                      << "О программе";
        QTest::newRow("SpeedButton4") << ":/pictures/open-style.png"
                                      << "Выбрать файл стилей";
    }
    void pictureButtons() {
        QFETCH(QString, picture);
        QFETCH(QString, name);
        ProgramWindows& w = Windows();
        ShowActive(&w.Form1);
        auto* button = w.Form1.findChild<QToolButton*>(QTest::currentDataTag());
        QVERIFY(button);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(face->role(), QAccessible::Button);
        QCOMPARE(face->text(QAccessible::Name), name);

        const int ratio = qRound(qApp->devicePixelRatio());
        const QImage drawn = QImage(picture).convertToFormat(QImage::Format_ARGB32);
        const QImage expected =
            drawn.scaled(drawn.size() * ratio, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        const QImage shot = Pixels(button->grab());
        QList<QPoint> opaque;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (qAlpha(expected.pixel(x, y)) == 255)
                    opaque.append({x, y});
        QVERIFY(!opaque.isEmpty());
        int bestMatched = 0;
        for (int top = 0; top + expected.height() <= shot.height(); ++top) {
            for (int left = 0; left + expected.width() <= shot.width(); ++left) {
                int matched = 0;
                for (const QPoint& at : opaque)
                    matched += shot.pixel(at + QPoint(left, top)) == expected.pixel(at);
                bestMatched = std::max(bestMatched, matched);
            }
        }
        QVERIFY2(bestMatched == opaque.size(),
                 qPrintable(QString("%1 of %2 opaque pixels of %3 shown")
                                .arg(bestMatched)
                                .arg(opaque.size())
                                .arg(picture)));
    }
};

int main(int argc, char** argv) {
    ErrorReportingApplication application(argc, argv);
    TestVisual test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_visual.moc"
