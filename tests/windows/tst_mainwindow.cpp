// The main window driven as a person would: by object names, keys and clicks, on real folders;
// boxes are answered through the message-box hook, desktop openings captured.
#include "../TestFsMount.h"
#include "../TestSupport.h"
#include "../gallery/DescribedPhoto.h"
#include "../gallery/ExfatCard.h"
#include "gallery/base/Product.h"
#include "platform/DesktopOpen.h"
#include "platform/DriveBox.h"
#include "platform/ErrorReportingApplication.h"
#include "platform/FileList.h"
#include "platform/FolderEntries.h"
#include "platform/FolderList.h"
#include "platform/FolderPath.h"
#include "platform/MessageBoxes.h"
#include "platform/SpinEdit.h"
#include "windows/StartFolder.h"
#include "windows/StartUp.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <QScopeGuard>

#include <algorithm>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The four windows as the program makes them.
using Windows = ProgramWindows;

template <typename T> T* Find(QWidget& form, const char* name) {
    T* child = form.findChild<T*>(name);
    if (!child)
        qFatal("no control %s", name);
    return child;
}

std::vector<std::string> Strings(const QStringList& names) {
    std::vector<std::string> result;
    for (const QString& name : names)
        result.push_back(name.toStdString());
    return result;
}

// Folders and files by their bytes: QDir and QFile reach names only through text.
void MakeFolder(const QByteArray& folder, const QList<QByteArray>& files) {
    if (::mkdir(folder.constData(), 0755) != 0)
        qFatal("cannot create %s", folder.constData());
    for (const QByteArray& name : files)
        if (::close(::creat((folder + '/' + name).constData(), 0644)) != 0)
            qFatal("cannot create %s", name.constData());
}

// The visible files of folder by their bytes, sorted.
QList<QByteArray> NamesIn(const QByteArray& folder) {
    QList<QByteArray> names;
    for (const FolderEntry& entry :
         VisibleEntryBytes(folder, EntryKind::File, [](const QString&) { return true; }))
        names.append(entry.bytes);
    std::sort(names.begin(), names.end());
    return names;
}

void RemoveFlatFolder(const QByteArray& folder) {
    for (const QByteArray& name : NamesIn(folder))
        ::unlink((folder + '/' + name).constData());
    ::rmdir(folder.constData());
}

// A desktop with no program for pages, for as long as it lives: a PATH of every program of the
// system but the browsers, empty desktop-file folders, no mailcap entry, no desktop named.
class BareDesktop {
public:
    explicit BareDesktop(const QString& folder) {
        const QString bin = folder + "/bin";
        QDir().mkpath(bin);
        QDir().mkpath(folder + "/data");
        static const QRegularExpression browser(
            "^(chromium.*|firefox.*|.*www-browser|sensible-browser|lynx|links.*|w3m|elinks|"
            "epiphany.*|konqueror|iceweasel|seamonkey|mozilla|google-chrome.*|opera|"
            "kfmclient.*|gvfs-open|gnome-open|exo-open|xdg-(?!open$|mime$).*)$");
        for (const char* system : {"/usr/local/bin", "/usr/bin", "/bin"})
            for (const QFileInfo& program : QDir(system).entryInfoList(QDir::Files))
                if (!browser.match(program.fileName()).hasMatch())
                    QFile::link(program.absoluteFilePath(), bin + "/" + program.fileName());
        for (const char* name :
             {"PATH", "XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
              "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
              "GNOME_DESKTOP_SESSION_ID", "BROWSER", "MAILCAPS"})
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("PATH", QFile::encodeName(bin));
        // xdg-open asks run-mailcap too, whose /etc/mailcap names browsers by their full paths;
        // an empty MAILCAPS would send it to the system's files, an empty file does not.
        if (QFile empty(folder + "/mailcap"); !empty.open(QIODevice::WriteOnly))
            qFatal("cannot make the empty mailcap list");
        qputenv("MAILCAPS", QFile::encodeName(folder + "/mailcap"));
        for (const char* name :
             {"XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            qputenv(name, QFile::encodeName(folder + "/data"));
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "BROWSER"})
            qunsetenv(name);
    }
    ~BareDesktop() {
        for (const auto& [name, value, set] : saved_)
            set ? qputenv(name, value) : qunsetenv(name);
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> saved_;
};

// A drop of data at the window's bare background, as a desktop delivers it; true when the
// window took it and its handler dealt with it, a failure to enter the folder included: a
// failure left to pass through Qt's event delivery reaches the application's last net, which
// reports it too but counts the event as not handled.
bool Drop(QWidget& window, QMimeData& data) {
    const QPoint at(162, 60);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    const bool handled = QApplication::sendEvent(&window, &drop);
    return drop.isAccepted() && handled;
}

QByteArray FileUrl(const QByteArray& path) {
    return "file://" + path.toPercentEncoding("/");
}

// A web copy as the program marks it: a comment segment of exactly "Tessellon web copy"
// before the first scan.
QByteArray MarkedCopy() {
    return QByteArray("\xff\xd8\xff\xfe\x00\x14Tessellon web copy"
                      "\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00scan\xff\xd9",
                      40);
}

// Counts the times a widget is shown.
class ShowCount : public QObject {
public:
    explicit ShowCount(QWidget* widget) { widget->installEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            ++shown;
        return false;
    }
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> folder_;
    QString startFolder_;
    std::unique_ptr<Windows> windows_;

    // Canonical, as the process's current folder reports it.
    QDir Folder() const { return QDir(QFileInfo(folder_->path()).canonicalFilePath()); }
    // Opens the windows with the temporary folder as the process's current folder.
    Windows& Open(const QStringList& files = {}) {
        Touch(Folder(), files);
        QDir::setCurrent(folder_->path());
        windows_ = std::make_unique<Windows>();
        windows_->Form1.show();
        windows_->Form1.activateWindow();
        if (!QTest::qWaitForWindowActive(&windows_->Form1))
            qFatal("main window not active");
        return *windows_;
    }
    // Opens the windows as main() does, from the current folder as it stands, with the start
    // folder argument when one is given.
    Windows& Start(const std::optional<QByteArray>& argument) {
        windows_ = std::make_unique<Windows>(argument);
        windows_->Show();
        windows_->Form1.activateWindow();
        if (!QTest::qWaitForWindowActive(&windows_->Form1))
            qFatal("main window not active");
        return *windows_;
    }
    // Page files and hidden leftovers in the folder.
    QStringList Pages() const { return Folder().entryList({"*.html"}, QDir::Files, QDir::Name); }
    QStringList Hidden() const {
        return Folder()
            .entryList(QDir::Files | QDir::Hidden | QDir::System)
            .filter(QRegularExpression("^\\."));
    }
    void VerifyPagesComplete() const {
        for (const QString& page : Pages())
            QVERIFY2(ReadAll(Folder().filePath(page)).endsWith("</HTML>\r\n"), qPrintable(page));
    }

private slots:
    void initTestCase() {
        QApplication::setApplicationName("Tessellon");
        startFolder_ = QDir::currentPath();
    }
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        MessageBoxHook::Enable(true);
        DesktopOpenHook::Capture(true);
    }
    void cleanup() {
        windows_.reset();
        // A run leaves the picture folder current; later tests start from where this one did.
        QDir::setCurrent(startFolder_);
        folder_.reset();
        MessageBoxHook::Enable(false);
        DesktopOpenHook::Capture(false);
    }

    void startsFromTheCurrentFolderWithDefaults() {
        Folder().mkdir("dir.jpg");
        Windows& w = Open({"c.jpg", "B.jpg", "a.JPG", "img2.jpg", "img10.jpg", ".hidden.jpg",
                           "notes.txt", "x.jpeg"});
        QCOMPARE(w.Form1.windowTitle(), QString("Tessellon   version %1").arg(Product::Version));
        QCOMPARE(QApplication::focusWidget(), Find<QWidget>(w.Form1, "fbox"));
        QCOMPARE(Find<QComboBox>(w.Form1, "FilterComboBox1")->currentText(), QString("JPG"));
        QCOMPARE(Find<QLabel>(w.Form1, "StaticText1")->text(), QString("tessellon.example.org"));

        TGallerySettings expected;
        expected.SourceFolder = Folder().path().toStdString();
        expected.Pictures = {"a.JPG", "B.jpg", "c.jpg", "img10.jpg", "img2.jpg"};
        QCOMPARE(w.Form1.GatherSettings(), expected);
    }

    void enablingFollowsClicks_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("prev/next untouched") << "NextBack" << 0 << QStringList{"pr", "ne"} << true;
        QTest::newRow("prev/next checked") << "NextBack" << 1 << QStringList{"pr", "ne"} << true;
        QTest::newRow("prev/next unchecked") << "NextBack" << 2 << QStringList{"pr", "ne"} << false;
        QTest::newRow("picture link off") << "Clickimg" << 1 << QStringList{"AltText"} << false;
        QTest::newRow("picture link on") << "Clickimg" << 2 << QStringList{"AltText"} << true;
    }
    void enablingFollowsClicks() {
        QFETCH(QString, box);
        QFETCH(int, clicks);
        QFETCH(QStringList, edits);
        QFETCH(bool, enabled);
        Windows& w = Open();
        const TGallerySettings before = w.Form1.GatherSettings();
        auto* check = Find<QCheckBox>(w.Form1, qPrintable(box));
        for (int i = 0; i < clicks; ++i)
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
        for (const QString& edit : edits)
            QCOMPARE(Find<QLineEdit>(w.Form1, qPrintable(edit))->isEnabled(), enabled);
        // A greyed edit keeps its text, and the settings still read it.
        const TGallerySettings after = w.Form1.GatherSettings();
        QCOMPARE(after.PrevText, before.PrevText);
        QCOMPARE(after.AltText, before.AltText);
    }

    void linksPerRowFromTheSpinEdit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("leave");
        QTest::addColumn<int>("linksPerRow");
        QTest::addColumn<QString>("textAfter");
        QTest::newRow("empty") << ""
                               << "" << false << 1 << "";
        QTest::newRow("lone minus") << "-"
                                    << "" << false << 1 << "-";
        QTest::newRow("150 still in the edit") << "150"
                                               << "" << false << 150 << "150";
        QTest::newRow("150 left") << "150"
                                  << "" << true << 99 << "99";
        QTest::newRow("0 still in the edit, raised") << "0"
                                                     << "" << false << 1 << "0";
        QTest::newRow("-5 still in the edit, raised") << "-5"
                                                      << "" << false << 1 << "-5";
        QTest::newRow("0 left") << "0"
                                << "" << true << 1 << "1";
        QTest::newRow("pasted words") << ""
                                      << "ten" << true << 1 << "ten";
        QTest::newRow("pasted hexadecimal") << ""
                                            << " $1F" << false << 31 << " $1F";
    }
    void linksPerRowFromTheSpinEdit() {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(bool, leave);
        QFETCH(int, linksPerRow);
        QFETCH(QString, textAfter);
        Windows& w = Open(); // an empty folder: the create button only shows its notice
        auto* spin = Find<SpinEdit>(w.Form1, "Spin1");
        QTest::mouseClick(spin, Qt::LeftButton, {}, QPoint(4, spin->height() / 2));
        QTRY_VERIFY(spin->hasFocus());
        spin->selectAll();
        QTest::keyClick(spin, Qt::Key_Delete);
        QTest::keyClicks(spin, typed);
        if (!pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keySequence(spin, QKeySequence::Paste);
        }
        if (leave)
            QTest::mouseClick(Find<QLineEdit>(w.Form1, "colored"), Qt::LeftButton);
        // The create button takes no focus, so pressing it leaves the text as it stands.
        QTest::mouseClick(Find<QToolButton>(w.Form1, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(spin->hasFocus(), !leave);
        QCOMPARE(spin->text(), textAfter);
        QCOMPARE(w.Form1.GatherSettings().LinksPerRow, linksPerRow);
        const auto shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QString("Выбранная директория пуста!"));
    }

    void filterBoxChoosesTheMask_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("JPG") << QList<int>{} << QStringList{"a.jpg", "D.JPG"};
        QTest::newRow("JPEG") << QList<int>{Qt::Key_Down} << QStringList{"b.jpeg"};
        QTest::newRow("All Files") << QList<int>{Qt::Key_Down, Qt::Key_Down}
                                   << QStringList{"a.jpg", "b.jpeg", "c.txt", "D.JPG"};
        QTest::newRow("back to JPG")
            << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}
            << QStringList{"a.jpg", "D.JPG"};
    }
    void filterBoxChoosesTheMask() {
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, names);
        Windows& w = Open({"a.jpg", "b.jpeg", "c.txt", "D.JPG"});
        auto* filter = Find<QComboBox>(w.Form1, "FilterComboBox1");
        for (int key : keys)
            QTest::keyClick(filter, Qt::Key(key));
        QCOMPARE(Find<FileList>(w.Form1, "fbox")->Names(), names);
        QCOMPARE(w.Form1.GatherSettings().Pictures, Strings(names));
    }

    void driveBoxMovesTheFolderList_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("reachable volume") << true;
        QTest::newRow("unreachable volume") << false;
    }
    void driveBoxMovesTheFolderList() {
        QFETCH(bool, reachable);
        QTemporaryDir other;
        Touch(QDir(other.path()), {"elsewhere.jpg"});
        const QString otherRoot = reachable ? other.path() : other.path() + "/gone";
        Windows& w = Open({"here.jpg"});
        auto* drives = Find<DriveBox>(w.Form1, "DriveComboBox1");
        auto* folders = Find<FolderList>(w.Form1, "DirectoryListBox1");
        auto* files = Find<FileList>(w.Form1, "fbox");
        const QString start = folders->Folder();
        // New volumes start without memory; the window remembered its start folder at once.
        drives->SetVolumes({{"/", ""}, {QFile::encodeName(otherRoot), "other"}});
        drives->SelectVolumeOf(folders->FolderBytes());
        drives->RememberFolder(folders->FolderBytes());

        QTest::keyClick(drives, Qt::Key_Down);
        QCOMPARE(drives->CurrentRoot(), QFile::encodeName(otherRoot));
        const auto shown = MessageBoxHook::TakeShown();
        if (reachable) {
            QVERIFY(shown.isEmpty());
            QCOMPARE(folders->Folder(), QDir(otherRoot).absolutePath());
            QCOMPARE(files->Names(), QStringList{"elsewhere.jpg"});
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].kind, QString("notice"));
            QCOMPARE(shown[0].text, QString("Ошибка доступа с устройству!"));
            QCOMPARE(folders->Folder(), start);
            QCOMPARE(files->Names(), QStringList{"here.jpg"});
            QCOMPARE(QDir::currentPath(), Folder().path());
        }

        // Back to the volume of the start folder: its last folder there, not its root.
        QTest::keyClick(drives, Qt::Key_Up);
        QVERIFY(MessageBoxHook::TakeShown().isEmpty());
        QCOMPARE(folders->Folder(), start);
        QCOMPARE(files->Names(), QStringList{"here.jpg"});
    }

    // "opens": whether the desktop has a program for the page; without one, a notice says so
    // and where the page is. "real": the desktop's own launcher, xdg-open, on a desktop that has
    // no program for pages (no desktop files, no browser on the PATH): it starts, and fails.
    void wholeRunFromTheButton_data() {
        QTest::addColumn<bool>("view");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("real");
        QTest::newRow("answered No") << false << true << false;
        QTest::newRow("answered Yes") << true << true << false;
        QTest::newRow("answered Yes, no program for pages") << true << false << false;
        QTest::newRow("answered Yes, xdg-open finds no program") << true << false << true;
    }
    void wholeRunFromTheButton() {
        QFETCH(bool, view);
        QFETCH(bool, opens);
        QFETCH(bool, real);
        QTemporaryDir desktop;
        std::optional<BareDesktop> bare;
        if (real) {
            if (QStandardPaths::findExecutable("xdg-open").isEmpty())
                SKIP_OR_FAIL_IN_CI(
                    "xdg-open is missing (xdg-utils; tools/install-deps.sh installs it).");
            DesktopOpenHook::Capture(false);
            bare.emplace(desktop.path());
        } else {
            DesktopOpenHook::Capture(true, opens);
        }
        Windows& w = Open({"a.jpg", "b.jpg", "c.jpg"});
        MessageBoxHook::AnswerNext(view);
        QSignalSpy positions(w.ProcessForm.ProgressBar, &QProgressBar::valueChanged);
        QTest::mouseClick(Find<QToolButton>(w.Form1, "SpeedButton1"), Qt::LeftButton);

        QCOMPARE(Pages(), (QStringList{"01.html", "02.html", "foto.html"}));
        VerifyPagesComplete();
        QVERIFY(Hidden().isEmpty());
        QCOMPARE(w.ProcessForm.ProgressBar->maximum(), 3);
        // The bar moves at the window's pace, not the run's: it may leave out a page, but it
        // moves, and it stands at the last page when the question comes.
        QVERIFY(!positions.isEmpty());
        QCOMPARE(w.ProcessForm.ProgressBar->value(), 2);
        QVERIFY(!w.ProcessForm.isVisible());
        QVERIFY(Find<QToolButton>(w.Form1, "SpeedButton1")->isEnabled());

        // The desktop's answer comes while the window goes on.
        auto shown = MessageBoxHook::TakeShown();
        if (!opens)
            QTRY_VERIFY_WITH_TIMEOUT((shown += MessageBoxHook::TakeShown()).size() >= 2, 30000);
        QCOMPARE(shown.size(), opens ? 1 : 2);
        QCOMPARE(shown[0].kind, QString("question"));
        QCOMPARE(shown[0].caption, QString("Файлы успешно обработаны!"));
        if (!opens) {
            QCOMPARE(shown[1].kind, QString("notice"));
            QCOMPARE(shown[1].caption, QString("Tessellon"));
            QCOMPARE(shown[1].text, "Не найдена программа для просмотра HTML-файлов.\n"
                                    "Галерея создана, её первая страница:\n" +
                                        Folder().absoluteFilePath("foto.html"));
        }
        if (real)
            return;
        const QList<QUrl> opened = DesktopOpenHook::TakeOpened();
        if (view)
            QCOMPARE(opened,
                     QList<QUrl>{QUrl::fromLocalFile(Folder().absoluteFilePath("foto.html"))});
        else
            QVERIFY(opened.isEmpty());
    }

    void nameThatIsNotUtf8ReachesItsPage() {
        // Latin-1 "café", as archives made on Windows hold it; QString cannot spell it.
        const QByteArray latin1 = "caf\xE9.jpg";
        const QByteArray path = QFile::encodeName(Folder().path()) + "/" + latin1;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        const auto removeIt = qScopeGuard([&] { ::unlink(path.constData()); });
        Windows& w = Open({"b.jpg"});
        MessageBoxHook::AnswerNext(false);

        QCOMPARE(Find<FileList>(w.Form1, "fbox")->Names(),
                 (QStringList{"b.jpg", "caf" + QString(QChar::ReplacementCharacter) + ".jpg"}));
        QCOMPARE(w.Form1.GatherSettings().Pictures,
                 (std::vector<std::string>{"b.jpg", latin1.toStdString()}));
        QTest::mouseClick(Find<QToolButton>(w.Form1, "SpeedButton1"), Qt::LeftButton);

        QCOMPARE(Pages(), (QStringList{"01.html", "foto.html"}));
        QVERIFY(ReadAll(Folder().filePath("01.html"))
                    .contains("\r\n<img src=\"caf%E9.jpg\" border=\"0\">\r\n"));
        QCOMPARE(MessageBoxHook::TakeShown().size(), 1); // only the closing question
    }

    // A folder named in Windows-1251 ("Фото") beside one really named "����", the text Qt makes
    // of those bytes; each way into the first gives it the gallery, and the second is untouched.
    void foreignFolderGetsTheGallery_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("started inside it") << "current folder";
        QTest::newRow("named on the command line") << "argument";
        QTest::newRow("entered in the folder list") << "folder list";
        QTest::newRow("dropped onto the window") << "drop";
    }
    void foreignFolderGetsTheGallery() {
        QFETCH(QString, way);
        const QByteArray base = QFile::encodeName(Folder().path());
        const QByteArray foreign = base + "/\xD4\xEE\xF2\xEE";
        const QByteArray decoy = base + "/����";
        MakeFolder(foreign, {"a.jpg", "b.jpg"});
        const auto removeIt = qScopeGuard([&] { RemoveFlatFolder(foreign); });
        MakeFolder(decoy, {"x.jpg"});

        QVERIFY(::chdir(way == "current folder" ? foreign.constData() : base.constData()) == 0);
        Windows& w =
            Start(way == "argument" ? std::optional<QByteArray>("\xD4\xEE\xF2\xEE") : std::nullopt);
        auto* folders = Find<FolderList>(w.Form1, "DirectoryListBox1");
        if (way == "folder list") {
            QListWidgetItem* entry = folders->findItems("Фото", Qt::MatchExactly).value(0);
            QVERIFY(entry);
            QTest::mouseDClick(folders->viewport(), Qt::LeftButton, {},
                               folders->visualItemRect(entry).center());
        } else if (way == "drop") {
            QMimeData data;
            data.setData("text/uri-list", FileUrl(foreign) + "\r\n");
            QVERIFY(Drop(w.Form1, data));
        }
        QCOMPARE(folders->FolderBytes(), foreign);
        QCOMPARE(folders->Folder(), Folder().path() + "/Фото");
        QCOMPARE(folders->currentItem()->text(), "Фото");
        QCOMPARE(Find<FileList>(w.Form1, "fbox")->Names(), (QStringList{"a.jpg", "b.jpg"}));
        QCOMPARE(w.Form1.GatherSettings().SourceFolder, foreign.toStdString());
        QVERIFY(MessageBoxHook::TakeShown().isEmpty());

        // Qt's chooser reaches folders by text only: it opens in the nearest folder a text
        // spells, never in the namesake "����".
        QString chooserFolder;
        QTimer::singleShot(0, &w.Form1, [&] {
            if (auto* dialog = w.Form1.findChild<QFileDialog*>("OpenDialog")) {
                chooserFolder = dialog->directory().path();
                dialog->reject();
            }
        });
        QTest::mouseClick(Find<QToolButton>(w.Form1, "SpeedButton4"), Qt::LeftButton);
        QCOMPARE(chooserFolder, Folder().path());

        MessageBoxHook::AnswerNext(true);
        QTest::mouseClick(Find<QToolButton>(w.Form1, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(NamesIn(foreign), (QList<QByteArray>{"01.html", "a.jpg", "b.jpg", "foto.html"}));
        QCOMPARE(NamesIn(decoy), QList<QByteArray>{"x.jpg"});
        QCOMPARE(MessageBoxHook::TakeShown().size(), 1); // the closing question only
        const QList<QUrl> opened = DesktopOpenHook::TakeOpened();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].toEncoded(), FileUrl(foreign + "/foto.html"));
    }

    // The start folder: named on the command line or the current one; one that cannot be used
    // is said so, with the folder shown instead.
    // Photos copied in and deleted while the window shows the folder: the lists follow where
    // the volume reports changes, and a run takes the folder as it is when the button is
    // pressed, on a share changed from elsewhere too (the tests' FUSE volume, changed behind it).
    void runTakesTheFolderAsItIs_data() {
        QTest::addColumn<QString>("volume");   // "disk", "card" or "share"
        QTest::addColumn<bool>("pressAtOnce"); // else once the list shows the change
        QTest::newRow("local disk, the list follows") << "disk" << false;
        QTest::newRow("local disk, pressed at once") << "disk" << true;
        QTest::newRow("exFAT card, the list follows") << "card" << false;
        QTest::newRow("exFAT card, pressed at once") << "card" << true;
        QTest::newRow("share changed elsewhere, pressed") << "share" << true;
    }
    void runTakesTheFolderAsItIs() {
        QFETCH(QString, volume);
        QFETCH(bool, pressAtOnce);
        std::optional<ExfatCard> card;
        MOUNT_CARD_IF(volume == "card", card);
        std::optional<TestFsMount> share;
        if (volume == "share") {
            share.emplace(TestFsMount::Options{});
            if (!share->Why().isEmpty())
                SKIP_OR_FAIL_IN_CI(qPrintable(share->Why()));
        }
        const QString shown = card ? card->Path() : share ? share->Path() : Folder().path();
        QDir changed(share ? share->Backing() : shown);
        for (const char* name : {"a.jpg", "b.jpg"})
            WriteAll(changed.filePath(name), "\xFF\xD8\xFF");
        Windows& w = Start(QFile::encodeName(shown));
        const auto closeFirst = qScopeGuard([this] { windows_.reset(); });
        QCOMPARE(w.Form1.fbox->Names(), QStringList({"a.jpg", "b.jpg"}));

        WriteAll(changed.filePath("c.jpg"), "\xFF\xD8\xFF");
        QVERIFY(changed.remove("b.jpg"));
        if (!pressAtOnce)
            QTRY_COMPARE(w.Form1.fbox->Names(), QStringList({"a.jpg", "c.jpg"}));
        MessageBoxHook::AnswerNext(false);
        QTest::mouseClick(Find<QToolButton>(w.Form1, "SpeedButton1"), Qt::LeftButton);

        QCOMPARE(w.Form1.fbox->Names(), QStringList({"a.jpg", "c.jpg"}));
        QCOMPARE(changed.entryList({"*.html"}, QDir::Files, QDir::Name),
                 QStringList({"01.html", "foto.html"}));
        QVERIFY(ReadAll(changed.filePath("foto.html")).contains("\"a.jpg\""));
        QVERIFY(ReadAll(changed.filePath("01.html")).contains("\"c.jpg\""));
        for (const QString& page : changed.entryList({"*.html"}, QDir::Files))
            QVERIFY2(!ReadAll(changed.filePath(page)).contains("b.jpg"), qPrintable(page));
    }

    // With the window open on a card's folder, after a run and after taking the gallery back,
    // the card unmounts (the program holds no folder and no file on it), and the window then
    // shows the nearest folder that is still there.
    void cardEjectsWithTheWindowOpen_data() {
        QTest::addColumn<bool>("removal"); // the gallery taken back after the run
        QTest::newRow("after a run") << false;
        QTest::newRow("after a removal") << true;
    }
    void cardEjectsWithTheWindowOpen() {
        QFETCH(bool, removal);
        std::optional<ExfatCard> card;
        MOUNT_CARD_IF(true, card);
        const QDir photos(card->Path() + "/DCIM");
        QVERIFY(QDir(card->Path()).mkdir("DCIM"));
        for (const char* name : {"a.jpg", "b.jpg"})
            WriteAll(photos.filePath(name), "\xFF\xD8\xFF");
        QDir::setCurrent(QDir::tempPath());
        Windows& w = Start(QFile::encodeName(photos.path()));
        const auto closeFirst = qScopeGuard([this] { windows_.reset(); });
        MessageBoxHook::AnswerNext(false);
        QTest::mouseClick(Find<QToolButton>(w.Form1, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(photos.entryList({"*.html"}, QDir::Files).size(), 2);
        if (removal) {
            MessageBoxHook::AnswerNext(true);
            w.Form1.DirectoryListBox1->actions().constFirst()->trigger();
            QCOMPARE(photos.entryList({"*.html"}, QDir::Files), QStringList());
        }
        QCOMPARE(MessageBoxHook::TakeShown().size(), removal ? 2 : 1);

        QProcess unmount;
        unmount.setProcessChannelMode(QProcess::MergedChannels);
        unmount.start("umount", {card->Path()});
        QVERIFY(unmount.waitForFinished(30000));
        QVERIFY2(unmount.exitCode() == 0, unmount.readAll().constData());
        QTRY_COMPARE(w.Form1.DirectoryListBox1->FolderBytes(), QFile::encodeName(card->Path()));
        QCOMPARE(w.Form1.fbox->Names(), QStringList());
    }

    void startFolder_data() {
        QTest::addColumn<bool>("named");
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QString>("shown"); // below the temporary folder; "~" for home
        QTest::addColumn<QString>("notice");
        QTest::newRow("no argument") << false << QByteArray() << ""
                                     << "";
        QTest::newRow("a folder") << true << QByteArray("@/Trip") << "/Trip"
                                  << "";
        QTest::newRow("a relative folder") << true << QByteArray("Trip/../Trip/.") << "/Trip"
                                           << "";
        QTest::newRow("a file stands for its folder") << true << QByteArray("Trip/t.jpg") << "/Trip"
                                                      << "";
        QTest::newRow("a missing folder")
            << true << QByteArray("Gone") << ""
            << "Не удаётся открыть папку \"@/Gone\". Нет такого файла или папки.\n"
               "Вместо неё открыта папка \"@\".";
        QTest::newRow("a file, not a folder, on the way")
            << true << QByteArray("here.jpg/x") << ""
            << "Не удаётся открыть папку \"@/here.jpg/x\". Это не папка.\n"
               "Вместо неё открыта папка \"@\".";
        QTest::newRow("the current folder was removed")
            << false << QByteArray() << "~"
            << "Не удаётся определить текущую папку. Нет такого файла или папки.\n"
               "Вместо неё открыта папка \"~\".";
    }
    void startFolder() {
        QFETCH(bool, named);
        QFETCH(QByteArray, argument);
        QFETCH(QString, shown);
        QFETCH(QString, notice);
        Folder().mkdir("Trip");
        Touch(QDir(Folder().filePath("Trip")), {"t.jpg"});
        Touch(Folder(), {"here.jpg"});
        const QString base = Folder().path();
        const QString home = ReadablePath(HomeFolderPath());
        QVERIFY(QDir::setCurrent(base));
        if (QTest::currentDataTag() == QByteArray("the current folder was removed")) {
            QVERIFY(Folder().mkdir("Doomed") && QDir::setCurrent(base + "/Doomed"));
            QVERIFY(Folder().rmdir("Doomed"));
        }
        argument.replace("@", QFile::encodeName(base));
        Windows& w = Start(named ? std::optional<QByteArray>(argument) : std::nullopt);

        auto* folders = Find<FolderList>(w.Form1, "DirectoryListBox1");
        QCOMPARE(folders->Folder(), shown == "~" ? home : base + shown);
        QCOMPARE(Find<FileList>(w.Form1, "fbox")->FolderBytes(), folders->FolderBytes());
        const auto boxes = MessageBoxHook::TakeShown();
        QCOMPARE(boxes.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty()) {
            QCOMPARE(boxes[0].kind, "notice");
            QCOMPARE(boxes[0].caption, "Tessellon");
            QCOMPARE(boxes[0].text, QString(notice).replace("@", base).replace("~", home));
        }
        QCOMPARE(QApplication::focusWidget(), Find<QWidget>(w.Form1, "fbox"));
    }

    void commandLine_data() {
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<QByteArray>("folder"); // "-" for none
        QTest::addColumn<QStringList>("ignored");
        QTest::newRow("none") << QByteArrayList{} << QByteArray("-") << QStringList{};
        QTest::newRow("a folder in Windows-1251")
            << QByteArrayList{"\xD4\xEE\xF2\xEE"} << QByteArray("\xD4\xEE\xF2\xEE")
            << QStringList{};
        QTest::newRow("an option and a folder")
            << QByteArrayList{"--help", "pics"} << QByteArray("pics")
            << QStringList{"tessellon: параметр \"--help\" пропущен: программа принимает только "
                           "папку, с которой начать"};
        QTest::newRow("two folders")
            << QByteArrayList{"pics", "more"} << QByteArray("pics")
            << QStringList{"tessellon: аргумент \"more\" пропущен: папка уже задана"};
        QTest::newRow("a folder called \"./-x\"")
            << QByteArrayList{"./-x"} << QByteArray("./-x") << QStringList{};
    }
    void commandLine() {
        QFETCH(QByteArrayList, arguments);
        QFETCH(QByteArray, folder);
        QFETCH(QStringList, ignored);
        std::vector<const char*> argv{"tessellon"};
        for (const QByteArray& argument : arguments)
            argv.push_back(argument.constData());
        const StartArguments read = ReadStartArguments(int(argv.size()), argv.data());
        QCOMPARE(read.folder.value_or("-"), folder);
        QCOMPARE(read.ignored, ignored);
    }

    // The program itself: the folder is taken, and every other argument is named on stderr.
    // (An option it does not know ends it with the usage: tst_buildcommand.)
    void programNamesIgnoredArguments() {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(environment);
        program.start(TESSELLON_PROGRAM, {Folder().path(), "extra"});
        QVERIFY(program.waitForStarted());
        const auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished();
        });
        // The line comes before the window; other lines (Qt's own warnings) may come too, so
        // the test waits for this one rather than for a count of lines.
        const QByteArray extra = "tessellon: аргумент \"extra\" пропущен: папка уже задана\n";
        program.setReadChannel(QProcess::StandardError);
        QByteArray errors;
        while (!errors.contains(extra) && program.waitForReadyRead(20000))
            errors += program.readAllStandardError();
        const QString text = QString::fromUtf8(errors);
        QVERIFY2(errors.contains(extra), qPrintable(text));
        QCOMPARE(program.state(), QProcess::Running);
    }

    // A drop onto the window: a folder is entered, a file stands for its folder; anything else
    // is not taken, and a folder that cannot be entered goes to the error report.
    void dropOntoTheWindow_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("folder"); // below the temporary folder
        QTest::addColumn<QString>("report");
        QTest::newRow("a folder") << "file://@/Trip" << true << "/Trip"
                                  << "";
        QTest::newRow("a file") << "file://@/Trip/t.jpg" << true << "/Trip"
                                << "";
        QTest::newRow("a web address") << "https://example.org/Trip" << false << ""
                                       << "";
        QTest::newRow("a missing folder")
            << "file://@/Gone" << true << ""
            << "Не удаётся открыть папку \"@/Gone\". Нет такого файла или папки.";
    }
    void dropOntoTheWindow() {
        QFETCH(QString, url);
        QFETCH(bool, taken);
        QFETCH(QString, folder);
        QFETCH(QString, report);
        Folder().mkdir("Trip");
        Touch(QDir(Folder().filePath("Trip")), {"t.jpg"});
        Windows& w = Open({"here.jpg"});
        const QString base = Folder().path();
        QMimeData data;
        data.setUrls({QUrl(url.replace("@", base))});
        QCOMPARE(Drop(w.Form1, data), taken);
        QCOMPARE(Find<FolderList>(w.Form1, "DirectoryListBox1")->Folder(), base + folder);
        const auto shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), report.isEmpty() ? 0 : 1);
        if (!report.isEmpty()) {
            QCOMPARE(shown[0].kind, "error");
            QCOMPARE(shown[0].text, report.replace("@", base));
        }
    }

    void missingStyleSheetReachesTheErrorReport() {
        Windows& w = Open({"a.jpg"});
        QTest::keyClicks(Find<QLineEdit>(w.Form1, "csspath"), "missing.css");
        const ShowCount progress(&w.ProcessForm);
        // The create button's handler catches the failure and shows the error report itself.
        QTest::mouseClick(Find<QToolButton>(w.Form1, "SpeedButton1"), Qt::LeftButton);

        const auto shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QString("error"));
        QCOMPARE(shown[0].caption, QString("Tessellon"));
        QVERIFY2(shown[0].text.startsWith("Cannot open file \"" +
                                          Folder().absoluteFilePath("missing.css") + "\". "),
                 qPrintable(shown[0].text));
        QVERIFY(Pages().isEmpty());
        // The failure came after the progress window was shown; it took the window away.
        QCOMPARE(progress.shown, 1);
        QVERIFY(!w.ProcessForm.isVisible());
        QVERIFY(Find<QToolButton>(w.Form1, "SpeedButton1")->isEnabled());
        QVERIFY(w.Form1.isVisible());
    }

    // Refusals that a user meets from the window: the notice comes before the progress window
    // would show, and nothing is written. "All Files" over an earlier gallery names the way out,
    // and the way out works.
    void refusedBeforeTheProgressWindow_data() {
        QTest::addColumn<QString>("firstPage");
        QTest::addColumn<bool>("earlierGallery");
        QTest::addColumn<QString>("notice");
        QTest::newRow("empty first page name")
            << "" << false << "Имя первого файла не задано: первой странице галереи нужно имя.";
        QTest::newRow("All Files over an earlier gallery")
            << "foto.html" << true
            << "В списке файлов есть страницы самой галереи; чтобы оставить их вне галереи, "
               "выберите тип файлов \"JPG\": foto.html";
    }
    void refusedBeforeTheProgressWindow() {
        QFETCH(QString, firstPage);
        QFETCH(bool, earlierGallery);
        QFETCH(QString, notice);
        Windows& w = Open({"a.jpg", "b.jpg", "c.jpg"});
        auto* create = Find<QToolButton>(w.Form1, "SpeedButton1");
        auto* filter = Find<QComboBox>(w.Form1, "FilterComboBox1");
        if (earlierGallery) {
            MessageBoxHook::AnswerNext(false);
            QTest::mouseClick(create, Qt::LeftButton);
            QCOMPARE(MessageBoxHook::TakeShown().size(), 1);
            QTest::keyClick(filter, Qt::Key_Down);
            QTest::keyClick(filter, Qt::Key_Down);
            QCOMPARE(filter->currentText(), QString("All Files"));
        }
        auto* name = Find<QLineEdit>(w.Form1, "filename");
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClicks(name, firstPage);
        QCOMPARE(name->text(), firstPage);
        QMap<QString, QByteArray> before;
        for (const QString& page : Pages())
            before[page] = ReadAll(Folder().filePath(page));

        const ShowCount progress(&w.ProcessForm);
        QTest::mouseClick(create, Qt::LeftButton);
        const auto shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, QString("notice"));
        QCOMPARE(shown[0].caption, QString("Tessellon"));
        QCOMPARE(shown[0].text, notice);
        QCOMPARE(progress.shown, 0);
        QCOMPARE(Pages(), QStringList(before.keys()));
        for (const QString& page : Pages())
            QCOMPARE(ReadAll(Folder().filePath(page)), before[page]);
        QVERIFY(Hidden().isEmpty());
        QVERIFY(create->isEnabled());

        if (earlierGallery) {
            // Back to "JPG", as the notice says: the gallery is built again over its pages.
            QTest::keyClick(filter, Qt::Key_Up);
            QTest::keyClick(filter, Qt::Key_Up);
            QCOMPARE(filter->currentText(), QString("JPG"));
            MessageBoxHook::AnswerNext(false);
            QTest::mouseClick(create, Qt::LeftButton);
            QCOMPARE(Pages(), (QStringList{"01.html", "02.html", "foto.html"}));
            VerifyPagesComplete();
            QCOMPARE(MessageBoxHook::TakeShown().size(), 1); // the closing question
        }
    }

    // What the user does while pages are being written, at a pump after some pages are done.
    // "closes": the main window closes; "stops": the run stops.
    void actionsDuringARun_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("stops");
        QTest::newRow("close box") << "close" << true << true;
        QTest::newRow("exit button") << "SpeedButton2" << true << true;
        QTest::newRow("agreement left by exit") << "agreement" << true << true;
        QTest::newRow("create pressed again") << "SpeedButton1" << false << false;
        // Keys go to whichever window holds the focus then, the progress window as a rule.
        QTest::newRow("exit keys") << "Ctrl+Q" << true << true;
        QTest::newRow("create keys again") << "Ctrl+Return" << false << false;
        // The close request the desktop sends for the close box or Alt+F4, through the window
        // system as the platform delivers it.
        QTest::newRow("progress window closed") << "progress close" << false << true;
    }
    void actionsDuringARun() {
        QFETCH(QString, action);
        QFETCH(bool, closes);
        QFETCH(bool, stops);
        // Long enough that the run is still going when the window is next served.
        constexpr int count = 500;
        QStringList pictures;
        for (int i = 0; i < count; ++i)
            pictures << QString("p%1.jpg").arg(i, 4, 10, QChar('0'));
        Windows& w = Open(pictures);
        auto* create = Find<QToolButton>(w.Form1, "SpeedButton1");
        MessageBoxHook::AnswerNext(false);

        int stoppedAt = -1;
        QTimer duringRun;
        duringRun.setInterval(0);
        connect(&duringRun, &QTimer::timeout, this, [&] {
            // Only while the run is going: a fast run may be over before the timer's turn, and
            // the closing question's own loop would then run it.
            if (!w.ProcessForm.isVisible() || w.ProcessForm.ProgressBar->value() < 2)
                return;
            duringRun.stop();
            stoppedAt = w.ProcessForm.ProgressBar->value();
            QVERIFY(!create->isEnabled());
            if (action == "close") {
                w.Form1.close();
            } else if (action == "progress close") {
                QVERIFY(w.ProcessForm.isVisible());
                // Refused for now: the window goes once the run has unwound.
                w.ProcessForm.windowHandle()->close();
                QVERIFY(w.ProcessForm.isVisible());
            } else if (action.startsWith("Ctrl+")) {
                QWidget* active = QApplication::activeWindow();
                QVERIFY(active);
                QWidget* focused = active->focusWidget() ? active->focusWidget() : active;
                QTest::keyClick(focused, action == "Ctrl+Q" ? Qt::Key_Q : Qt::Key_Return,
                                Qt::ControlModifier);
            } else if (action == "agreement") {
                QTimer::singleShot(0, &w.FirstRunForm,
                                   [&] { w.FirstRunForm.done(TFirstRunForm::ExitResult); });
                QTest::mouseClick(Find<QToolButton>(w.Form1, "SpeedButton5"), Qt::LeftButton);
            } else {
                QTest::mouseClick(Find<QToolButton>(w.Form1, qPrintable(action)), Qt::LeftButton);
            }
        });
        duringRun.start();
        QTest::mouseClick(create, Qt::LeftButton);

        QVERIFY2(stoppedAt >= 2, "the run ended before the window pumped");
        QCOMPARE(w.Form1.isVisible(), !closes);
        QVERIFY(!w.ProcessForm.isVisible());
        QVERIFY(create->isEnabled());
        VerifyPagesComplete();
        QVERIFY(Hidden().isEmpty());
        const auto shown = MessageBoxHook::TakeShown();
        if (stops) {
            // The run goes on its own thread while the window handles the request, so where
            // it stops is not known here (the engine's tests pin what a stop keeps in each
            // phase): the run did stop, and what it left is whole.
            const auto kept = Pages().size();
            QVERIFY2(kept < count,
                     qPrintable(QString("%1 pages, stopped at %2").arg(kept).arg(stoppedAt)));
            QVERIFY(shown.isEmpty());
        } else {
            QCOMPARE(Pages().size(), count);
            QCOMPARE(shown.size(), 1); // one run, one question
        }
    }

    void closingOutsideARun_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("agreementResult");
        QTest::addColumn<bool>("closes");
        QTest::newRow("exit button") << "SpeedButton2" << 0 << true;
        QTest::newRow("agreement accepted")
            << "SpeedButton5" << TFirstRunForm::AcceptResult << false;
        QTest::newRow("agreement left by exit")
            << "SpeedButton5" << TFirstRunForm::ExitResult << true;
        QTest::newRow("agreement closed") << "SpeedButton5" << TFirstRunForm::CancelResult << false;
    }
    void closingOutsideARun() {
        QFETCH(QString, button);
        QFETCH(int, agreementResult);
        QFETCH(bool, closes);
        Windows& w = Open();
        if (button == "SpeedButton5")
            QTimer::singleShot(0, &w.FirstRunForm, [&] { w.FirstRunForm.done(agreementResult); });
        QTest::mouseClick(Find<QToolButton>(w.Form1, qPrintable(button)), Qt::LeftButton);
        QCOMPARE(w.Form1.isVisible(), !closes);
        QVERIFY(MessageBoxHook::TakeShown().isEmpty()); // nothing is asked
    }

    void styleSheetChooser_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancelled") << false;
        QTest::newRow("new name confirmed") << true;
    }
    void styleSheetChooser() {
        QFETCH(bool, confirm);
        Windows& w = Open();
        auto* csspath = Find<QLineEdit>(w.Form1, "csspath");
        csspath->setText("old.css");
        const QString chosen = Folder().absoluteFilePath("new.css"); // need not exist
        QString filterAtOpening;
        for (int opening = 0; opening < 2; ++opening) {
            QTimer::singleShot(0, &w.Form1, [&] {
                auto* dialog = w.Form1.findChild<QFileDialog*>("OpenDialog");
                QVERIFY(dialog);
                // The entries show their names only.
                auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
                QVERIFY(types);
                filterAtOpening = types->currentText();
                QCOMPARE(types->count(), 2);
                QCOMPARE(types->itemText(0), "CSS Файлы");
                QCOMPARE(types->itemText(1), "Все файлы");
                dialog->selectNameFilter("Все файлы (*)");
                dialog->selectFile(chosen);
                QDialog* asDialog = dialog; // accept() is protected in QFileDialog
                confirm ? asDialog->accept() : asDialog->reject();
            });
            // Should the answer above go wrong, the modal loop must still end.
            QObject watchdogScope;
            QTimer::singleShot(10000, &watchdogScope, [&] {
                QDialog* dialog = w.Form1.findChild<QFileDialog*>("OpenDialog");
                if (dialog && dialog->isVisible())
                    dialog->done(QDialog::Rejected);
            });
            QTest::mouseClick(Find<QToolButton>(w.Form1, "SpeedButton4"), Qt::LeftButton);
            QCOMPARE(filterAtOpening, opening == 0 ? QString("CSS Файлы") : QString("Все файлы"));
        }
        QCOMPARE(csspath->text(), confirm ? chosen : QString("old.css"));
    }

    void linkLabel() {
        Windows& w = Open();
        auto* link = Find<QLabel>(w.Form1, "StaticText1");
        auto* files = Find<QWidget>(w.Form1, "fbox");
        const QPoint background(162, 60); // between the file list and the folder list
        QCOMPARE(w.Form1.childAt(background), nullptr);

        QTest::mouseMove(link, link->rect().center());
        QTRY_COMPARE(link->frameShadow(), QFrame::Raised);
        QTest::mouseMove(files, files->rect().center()); // straight onto a control: stays
        QTest::qWait(20);
        QCOMPARE(link->frameShadow(), QFrame::Raised);
        QTest::mouseMove(&w.Form1, background);
        QTRY_COMPARE(link->frameShadow(), QFrame::Plain);

        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(DesktopOpenHook::TakeOpened(),
                 QList<QUrl>{QUrl("https://tessellon.example.org/")});
    }

    // Every button's keys, pressed wherever the focus happens to be; a modal window that comes
    // up is noted and closed from its own event loop.
    void keyboardShortcuts_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("toolTip");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+Return builds") << int(Qt::Key_Return) << ctrl << "fbox"
                                            << "run"
                                            << "SpeedButton1"
                                            << "Создать галерею (Ctrl+Return)";
        QTest::newRow("Ctrl+Enter builds, from an edit")
            << int(Qt::Key_Enter) << int(ctrl | Qt::KeypadModifier) << "pr"
            << "run"
            << "SpeedButton1"
            << "Создать галерею (Ctrl+Return)";
        QTest::newRow("Ctrl+O opens the chooser") << int(Qt::Key_O) << ctrl << "csspath"
                                                  << "OpenDialog"
                                                  << "SpeedButton4"
                                                  << "Выбрать файл стилей (Ctrl+O)";
        QTest::newRow("F1 opens the about dialog") << int(Qt::Key_F1) << 0 << "DirectoryListBox1"
                                                   << "helpForm"
                                                   << "SpeedButton3"
                                                   << "О программе (F1)";
        QTest::newRow("Ctrl+L opens the agreement") << int(Qt::Key_L) << ctrl << "Spin1"
                                                    << "FirstRunForm"
                                                    << "SpeedButton5"
                                                    << "Прочитать лицензию (Ctrl+L)";
        QTest::newRow("Ctrl+Q leaves") << int(Qt::Key_Q) << ctrl << "DriveComboBox1"
                                       << "closed"
                                       << "SpeedButton2"
                                       << "Выход (Ctrl+Q)";
    }
    void keyboardShortcuts() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, focus);
        QFETCH(QString, outcome);
        QFETCH(QString, button);
        QFETCH(QString, toolTip);
        Windows& w = Open({"a.jpg", "b.jpg"});
        QCOMPARE(Find<QToolButton>(w.Form1, qPrintable(button))->toolTip(), toolTip);
        MessageBoxHook::AnswerNext(false);
        auto* target = Find<QWidget>(w.Form1, qPrintable(focus));
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());

        QObject rowScope; // its timer dies with the row
        QString opened;
        QTimer::singleShot(0, &rowScope, [&] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                opened = modal->objectName();
                modal->reject();
            }
        });
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        const bool run = outcome == "run";
        QCOMPARE(Pages(), run ? QStringList({"01.html", "foto.html"}) : QStringList());
        const auto shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), run ? 1 : 0);
        QCOMPARE(opened, run || outcome == "closed" ? QString() : outcome);
        QCOMPARE(w.Form1.isVisible(), outcome != "closed");
    }

    // The two options of the pages' words and order: off at start, their keys in their tooltips,
    // pressed from an edit.
    void pageOptionKeys_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("toolTipEnd");
        QTest::newRow("captions, Ctrl+T")
            << "captions" << int(Qt::Key_T) << int(Qt::ControlModifier) << "(Ctrl+T)";
        QTest::newRow("order by date, Ctrl+Shift+D")
            << "bydate" << int(Qt::Key_D) << int(Qt::ControlModifier | Qt::ShiftModifier)
            << "(Ctrl+Shift+D)";
    }
    void pageOptionKeys() {
        QFETCH(QString, box);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, toolTipEnd);
        Windows& w = Open({"a.jpg"});
        auto* option = Find<QCheckBox>(w.Form1, qPrintable(box));
        QVERIFY(!option->isChecked());
        QVERIFY2(option->toolTip().endsWith(toolTipEnd), qPrintable(option->toolTip()));
        auto* edit = Find<QLineEdit>(w.Form1, "podimage");
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(option->isChecked());
        QCOMPARE(edit->text(), QString("<br><font color=Red>Мои фотографии!</font>"));
        const TGallerySettings settings = w.Form1.GatherSettings();
        QCOMPARE(box == "captions" ? settings.CaptionsFromDescriptions : settings.OrderByDateTaken,
                 true);
    }

    // What the list shows is what the pages get: with "По дате съёмки" on the list is in the
    // order the photos were taken, and so are the pages, with their captions.
    void dateOrderInTheListAndThePages() {
        using namespace described;
        const auto taken = [](const QByteArray& date) {
            return Photo(
                {ExifSegment(Exif({}, {DateTimeOriginal(date), OffsetTimeOriginal("+03:00")}))});
        };
        WriteAll(Folder().filePath("a.jpg"), taken("2024:05:01 12:00:00"));
        WriteAll(Folder().filePath("b.jpg"), taken("2024:05:01 10:00:00"));
        WriteAll(Folder().filePath("c.jpg"), taken("2024:05:01 11:00:00"));
        WriteAll(Folder().filePath("b.jpg.txt"), "Утро");
        Windows& w = Open();
        auto* files = Find<FileList>(w.Form1, "fbox");
        QCOMPARE(files->Names(), QStringList({"a.jpg", "b.jpg", "c.jpg"}));

        Find<QCheckBox>(w.Form1, "bydate")->click();
        QCOMPARE(files->Names(), QStringList({"b.jpg", "c.jpg", "a.jpg"}));
        const TGallerySettings settings = w.Form1.GatherSettings();
        QCOMPARE(settings.Pictures, std::vector<std::string>({"b.jpg", "c.jpg", "a.jpg"}));
        Find<QCheckBox>(w.Form1, "captions")->click();

        MessageBoxHook::AnswerNext(false);
        QTest::keyClick(files, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(Pages(), QStringList({"01.html", "02.html", "foto.html"}));
        const auto shown = MessageBoxHook::TakeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].caption, QString("Файлы успешно обработаны!"));
        const QByteArray first = ReadAll(Folder().filePath("foto.html"));
        QVERIFY2(first.contains("<img src=\"b.jpg\" alt=\"\xD3\xF2\xF0\xEE\" border"),
                 first.constData());
        QVERIFY(first.contains("<span class=\"description\">\xD3\xF2\xF0\xEE</span>"));
        QVERIFY(ReadAll(Folder().filePath("01.html")).contains("<img src=\"c.jpg\""));
        QVERIFY(ReadAll(Folder().filePath("02.html")).contains("<img src=\"a.jpg\""));

        // Off again, the list is in name order, the run's pages then too.
        Find<QCheckBox>(w.Form1, "bydate")->click();
        QCOMPARE(files->Names(), QStringList({"a.jpg", "b.jpg", "c.jpg"}));
        QVERIFY(!w.Form1.GatherSettings().OrderByDateTaken);
    }

    // The option boxes under the groups: off at start, their key named in the tooltip and
    // flipping them from wherever the focus is, and the settings reading them.
    void optionBoxesByKey_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("focus");
        QTest::newRow("web copies") << "webcopies" << int(Qt::Key_U) << "Ctrl+U"
                                    << "pr";
        QTest::newRow("overview") << "overview" << int(Qt::Key_I) << "Ctrl+I"
                                  << "fbox";
    }
    void optionBoxesByKey() {
        QFETCH(QString, box);
        QFETCH(int, key);
        QFETCH(QString, keyText);
        QFETCH(QString, focus);
        Windows& w = Open({"a.jpg"});
        auto* check = Find<QCheckBox>(w.Form1, qPrintable(box));
        QVERIFY(!check->isChecked());
        QVERIFY2(check->toolTip().endsWith("(" + keyText + ")"), qPrintable(check->toolTip()));
        const auto option = [&w, &box] {
            const TGallerySettings settings = w.Form1.GatherSettings();
            return box == "webcopies" ? settings.MakeWebCopies : settings.MakeOverview;
        };
        QVERIFY(!option());
        auto* target = Find<QWidget>(w.Form1, qPrintable(focus));
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);
        QVERIFY(check->isChecked());
        QVERIFY(option());
        QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);
        QVERIFY(!option());
    }

    // Entering a folder in the folder list, by keyboard, is remembered on its volume.
    void folderPerVolumeThroughTheWindow() {
        QTemporaryDir other;
        Touch(QDir(other.path()), {"elsewhere.jpg"});
        Folder().mkdir("Trip");
        Touch(QDir(Folder().filePath("Trip")), {"t.jpg"});
        Windows& w = Open({"here.jpg"});
        auto* drives = Find<DriveBox>(w.Form1, "DriveComboBox1");
        auto* folders = Find<FolderList>(w.Form1, "DirectoryListBox1");
        auto* files = Find<FileList>(w.Form1, "fbox");
        const QString start = folders->Folder();
        drives->SetVolumes({{"/", ""}, {QFile::encodeName(other.path()), "other"}});
        drives->SelectVolumeOf(folders->FolderBytes());

        folders->setFocus();
        QTest::keyClick(folders, Qt::Key_Down); // from the current folder to its sub-folder
        QCOMPARE(folders->currentItem()->text(), "Trip");
        QTest::keyClick(folders, Qt::Key_Return);
        const QString trip = start + "/Trip";
        QCOMPARE(folders->Folder(), trip);

        QTest::keyClick(drives, Qt::Key_Down);
        QCOMPARE(folders->Folder(), QDir(other.path()).absolutePath());
        QCOMPARE(files->Names(), QStringList{"elsewhere.jpg"});
        QTest::keyClick(drives, Qt::Key_Up);
        QCOMPARE(drives->CurrentRoot(), "/");
        QCOMPARE(folders->Folder(), trip);
        QCOMPARE(files->Names(), QStringList{"t.jpg"});
        QCOMPARE(w.Form1.GatherSettings().SourceFolder, trip.toStdString());
        QVERIFY(MessageBoxHook::TakeShown().isEmpty());
    }

    // The designed layout, control by control. Labels, check boxes and radio buttons may grow
    // to the right and down to fit a wider font, never past their parent's edge.
    // The web copies option turns on by itself where the folder holds copies the program
    // made: a re-run with the window's defaults then makes light pages again, not pages of the
    // originals. Only a folder of its own with a marked copy counts; the overview's thumbnails,
    // marked too, are no sign of copies.
    void copiesOptionFollowsTheFolder_data() {
        QTest::addColumn<QByteArray>("inWeb"); // the file web/<name>; empty: no web folder
        QTest::addColumn<bool>("linked");      // web is a link to a folder holding it
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("name");
        QTest::newRow("the program's copy") << MarkedCopy() << false << true << "a.jpg";
        QTest::newRow("the user's own photo in web")
            << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00photo") << false << false << "a.jpg";
        QTest::newRow("no web folder") << QByteArray() << false << false << "a.jpg";
        QTest::newRow("web, a link to copies") << MarkedCopy() << true << false << "a.jpg";
        QTest::newRow("the overview's thumbnail alone")
            << MarkedCopy() << false << false << "a.jpg.thumb.jpg";
    }
    void copiesOptionFollowsTheFolder() {
        QFETCH(QByteArray, inWeb);
        QFETCH(bool, linked);
        QFETCH(bool, on);
        QFETCH(QString, name);
        QTemporaryDir elsewhere;
        if (!inWeb.isEmpty()) {
            const QString web = linked ? elsewhere.filePath("copies") : Folder().filePath("web");
            QVERIFY(QDir().mkpath(web));
            QFile copy(web + "/" + name);
            QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(inWeb) == inWeb.size());
            if (linked)
                QVERIFY(QFile::link(web, Folder().filePath("web")));
        }
        Windows& w = Open({"a.jpg"});
        auto* option = Find<QCheckBox>(w.Form1, "webcopies");
        if (on) {
            QTRY_VERIFY(option->isChecked());
        } else {
            QTest::qWait(300); // the look has ended long before
            QVERIFY(!option->isChecked());
        }
        QCOMPARE(w.Form1.GatherSettings().MakeWebCopies, on);
    }

    // The user's choice for the folder shown stands: turned off where copies are, the option
    // stays off when the folder is read again; turned on where none are, it stays on in the
    // next folder. Turned on by a folder, it goes back off in a folder without copies.
    void copiesOptionLeavesTheUsersChoice() {
        QVERIFY(QDir().mkpath(Folder().filePath("web")));
        QVERIFY(QDir().mkpath(Folder().filePath("plain/other")));
        QFile copy(Folder().filePath("web/a.jpg"));
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(MarkedCopy()) > 0);
        copy.close();
        Windows& w = Open({"a.jpg"});
        auto* option = Find<QCheckBox>(w.Form1, "webcopies");
        QTRY_VERIFY(option->isChecked());

        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(4, option->height() / 2));
        QVERIFY(!option->isChecked());
        w.Form1.DirectoryListBox1->Reread();
        QTest::qWait(300);
        QVERIFY(!option->isChecked());

        // Into another folder and back: the folder's copies turn it on again.
        w.Form1.DirectoryListBox1->SetFolder(Folder().filePath("plain"));
        w.Form1.DirectoryListBox1->SetFolder(Folder().path());
        QTRY_VERIFY(option->isChecked());
        w.Form1.DirectoryListBox1->SetFolder(Folder().filePath("plain"));
        QTRY_VERIFY(!option->isChecked());

        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(4, option->height() / 2));
        QVERIFY(option->isChecked());
        w.Form1.DirectoryListBox1->SetFolder(Folder().filePath("plain/other"));
        QTest::qWait(300);
        QVERIFY(option->isChecked());
    }

    // While the copies are made, the progress window counts them in its caption; the pages
    // keep the designed one. Without copies the caption never changes.
    void progressCaptionCountsTheCopies_data() {
        QTest::addColumn<bool>("copies");
        QTest::newRow("with copies") << true;
        QTest::newRow("without copies") << false;
    }
    void progressCaptionCountsTheCopies() {
        QFETCH(bool, copies);
        Windows& w = Open({"a.jpg", "b.jpg", "c.jpg"});
        auto* option = Find<QCheckBox>(w.Form1, "webcopies");
        QTest::qWait(300); // no copies here: the option stays as set below
        option->setChecked(copies);
        QStringList captions;
        connect(&w.ProcessForm, &QWidget::windowTitleChanged, this,
                [&captions](const QString& title) { captions << title; });
        MessageBoxHook::AnswerNext(false);
        QTest::mouseClick(Find<QToolButton>(w.Form1, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(Pages(), (QStringList{"01.html", "02.html", "foto.html"}));
        QCOMPARE(w.ProcessForm.windowTitle(), QString("Идёт генерация HTML кода!"));
        if (!copies) {
            QVERIFY2(captions.isEmpty(), qPrintable(captions.join(" | ")));
            return;
        }
        // The window looks at the run every few milliseconds: it may leave out a count.
        QVERIFY2(captions.size() >= 2, qPrintable(captions.join(" | ")));
        QCOMPARE(captions.first(), QString("Уменьшенные копии: 0 из 3"));
        QCOMPARE(captions.last(), QString("Идёт генерация HTML кода!"));
        static const QRegularExpression counted("^Уменьшенные копии: [0-2] из 3$");
        for (const QString& caption : captions.mid(0, captions.size() - 1))
            QVERIFY2(counted.match(caption).hasMatch(), qPrintable(caption));
    }

    void designedGeometry_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<bool>("grows");
        const auto row = [](const char* name, const char* parent, int left, int top, int width,
                            int height, bool grows = false) {
            QTest::newRow(name) << QString(parent) << QRect(left, top, width, height) << grows;
        };
        row("fbox", "Form1", 6, 6, 151, 97);
        row("DirectoryListBox1", "Form1", 168, 6, 145, 97);
        row("FilterComboBox1", "Form1", 6, 108, 151, 21);
        row("DriveComboBox1", "Form1", 168, 108, 145, 19);
        row("StaticText1", "Form1", 6, 132, 151, 29);
        row("SpeedButton1", "Form1", 168, 132, 145, 28);
        row("GroupBox3", "Form1", 6, 165, 307, 181);
        row("GroupBox1", "Form1", 318, 0, 211, 58);
        row("Panel1", "Form1", 318, 63, 211, 184);
        row("GroupBox2", "Form1", 318, 249, 211, 97);
        row("webcopies", "Form1", 12, 351, 300, 17, true);
        row("overview", "Form1", 318, 351, 211, 17, true);
        row("captions", "Form1", 12, 373, 300, 17, true);
        row("bydate", "Form1", 318, 373, 211, 17, true);
        row("SpeedButton5", "Form1", 6, 395, 178, 28);
        row("SpeedButton2", "Form1", 189, 395, 307, 28);
        row("SpeedButton3", "Form1", 504, 401, 25, 22);
        row("Memo1", "Form1", 459, 12, 64, 19);
        row("RadioButton1", "GroupBox1", 6, 14, 100, 17, true);
        row("RadioButton2", "GroupBox1", 6, 35, 100, 17, true);
        row("NextBack", "Panel1", 9, 9, 166, 17, true);
        row("Label7", "Panel1", 9, 33, 104, 13, true);
        row("pr", "Panel1", 9, 51, 193, 21);
        row("Label8", "Panel1", 12, 75, 110, 13, true);
        row("ne", "Panel1", 9, 90, 193, 21);
        row("Clickimg", "Panel1", 9, 120, 190, 17, true);
        row("Label12", "Panel1", 12, 141, 70, 13, true);
        row("AltText", "Panel1", 9, 156, 193, 21);
        row("Label10", "GroupBox2", 6, 21, 101, 13, true);
        row("filename", "GroupBox2", 126, 12, 76, 21);
        row("Label9", "GroupBox2", 6, 45, 119, 13, true);
        row("Spin1", "GroupBox2", 165, 39, 37, 22);
        row("Label11", "GroupBox2", 6, 75, 116, 13, true);
        row("colored", "GroupBox2", 141, 69, 61, 21);
        row("Label3", "GroupBox3", 6, 12, 95, 13, true);
        row("csspath", "GroupBox3", 6, 28, 268, 21);
        row("SpeedButton4", "GroupBox3", 279, 27, 22, 22);
        row("Label2", "GroupBox3", 6, 54, 128, 13, true);
        row("bodytext", "GroupBox3", 6, 73, 295, 21);
        row("Label1", "GroupBox3", 6, 99, 107, 13, true);
        row("siparator", "GroupBox3", 6, 115, 295, 21);
        row("Label6", "GroupBox3", 6, 138, 256, 13, true);
        row("podimage", "GroupBox3", 6, 154, 295, 21);
    }
    void designedGeometry() {
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(bool, grows);
        Windows& w = Open();
        QCOMPARE(w.Form1.size(), QSize(534, 429));
        QCOMPARE(w.Form1.minimumSize(), w.Form1.maximumSize()); // not resizable
        auto* control = Find<QWidget>(w.Form1, QTest::currentDataTag());
        QVERIFY(control->parentWidget());
        QCOMPARE(control->parentWidget()->objectName(), parent);
        const QRect actual = control->geometry();
        if (!grows) {
            QCOMPARE(actual, place);
            return;
        }
        QCOMPARE(actual.topLeft(), place.topLeft());
        QVERIFY2(actual.width() >= place.width() && actual.height() >= place.height(),
                 qPrintable(QString("%1 x %2").arg(actual.width()).arg(actual.height())));
        QVERIFY2(actual.right() < control->parentWidget()->width(),
                 qPrintable(QString("right edge %1").arg(actual.right())));
    }

    void designedColours() {
        Windows& w = Open();
        const QColor skyBlue(166, 202, 240);
        QCOMPARE(w.Form1.palette().color(QPalette::Window), skyBlue);
        QVERIFY(w.Form1.autoFillBackground());
        QCOMPARE(Find<QLabel>(w.Form1, "StaticText1")->palette().color(QPalette::WindowText),
                 QColor(0, 0, 128));
        const QColor white(255, 255, 255);
        int labels = 0;
        for (QWidget* control : w.Form1.findChildren<QWidget*>()) {
            if (control->window() != &w.Form1) // the dialogs it owns
                continue;
            const QString name = control->objectName();
            if (qobject_cast<QLabel*>(control) && name.startsWith("Label")) {
                ++labels;
                QCOMPARE(control->palette().color(QPalette::WindowText), QColor(0, 0, 255));
            }
            if (qobject_cast<QLabel*>(control) || qobject_cast<QGroupBox*>(control) ||
                qobject_cast<QAbstractButton*>(control) || name == "Panel1")
                QVERIFY2(control->palette().color(QPalette::Window) == skyBlue, qPrintable(name));
            if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
                qobject_cast<QListWidget*>(control))
                QVERIFY2(control->palette().color(QPalette::Base) == white, qPrintable(name));
        }
        QCOMPARE(labels, 10);
    }

    // Tab goes round the window in its designed order and enters the radio group at its
    // checked button, where Space changes nothing; Shift+Tab goes the same way back.
    void tabCycle_data() {
        QTest::addColumn<bool>("bottomChecked");
        QTest::newRow("links at the top checked") << false;
        QTest::newRow("links at the bottom checked by arrow key") << true;
    }
    void tabCycle() {
        QFETCH(bool, bottomChecked);
        Windows& w = Open({"a.jpg"});
        const QString checked = bottomChecked ? "RadioButton2" : "RadioButton1";
        if (bottomChecked) {
            auto* top = Find<QWidget>(w.Form1, "RadioButton1");
            top->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(top, Qt::Key_Down);
            QVERIFY(Find<QAbstractButton>(w.Form1, "RadioButton2")->isChecked());
            Find<QWidget>(w.Form1, "fbox")->setFocus(Qt::OtherFocusReason);
        }
        QStringList cycle{"fbox",
                          "DirectoryListBox1",
                          "DriveComboBox1",
                          "FilterComboBox1",
                          "NextBack",
                          "pr",
                          "ne",
                          "Clickimg",
                          "AltText",
                          "Spin1",
                          "filename",
                          "colored",
                          checked,
                          "siparator",
                          "bodytext",
                          "podimage",
                          "csspath",
                          "webcopies",
                          "overview",
                          "captions",
                          "bydate",
                          "StaticText1",
                          "fbox"};
        const auto walk = [](Qt::KeyboardModifiers modifiers, int steps) {
            QStringList visited{QApplication::focusWidget()->objectName()};
            for (int step = 0; step < steps; ++step) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
                visited << QApplication::focusWidget()->objectName();
            }
            return visited;
        };
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("fbox"));
        QCOMPARE(walk(Qt::NoModifier, int(cycle.size()) - 1), cycle);
        std::reverse(cycle.begin(), cycle.end());
        QCOMPARE(walk(Qt::ShiftModifier, int(cycle.size()) - 1), cycle);

        for (int step = 0; step < 12; ++step) // to the radio group again
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), checked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(Find<QAbstractButton>(w.Form1, "RadioButton2")->isChecked(), bottomChecked);
        QCOMPARE(Find<QAbstractButton>(w.Form1, "RadioButton1")->isChecked(), !bottomChecked);
    }

    // Alt+letter, the desktop's mnemonic key, never types into a field, not even after Tab
    // selected all of its text; plain typing still does.
    void altLetterNeverEdits_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("after");
        QTest::newRow("ne, Alt+и") << "ne"
                                   << "и" << int(Qt::AltModifier) << "следующая->";
        QTest::newRow("csspath, Alt+Shift+A")
            << "csspath"
            << "A" << int(Qt::AltModifier | Qt::ShiftModifier) << "";
        QTest::newRow("ne, plain и replaces the selection") << "ne"
                                                            << "и" << 0 << "и";
    }
    void altLetterNeverEdits() {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(int, modifiers);
        QFETCH(QString, after);
        Windows& w = Open();
        auto* field = Find<QLineEdit>(w.Form1, qPrintable(edit));
        auto* before = Find<QWidget>(w.Form1, edit == "ne" ? "pr" : "podimage");
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field);
        const auto mods = Qt::KeyboardModifiers(modifiers);
        QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, typed, mods);
        QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, typed, mods);
        QCOMPARE(field->text(), after);
    }
};

int main(int argc, char** argv) {
    ErrorReportingApplication application(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
