// Main window: controls built in code at their designed places, and their handlers. The create
// button runs the gallery on the run's thread; this window shows what the run shows and asks.
#include "windows/Main.h"

#include "gallery/base/Errors.h"
#include "gallery/base/Product.h"
#include "gallery/photos/DateTakenOrder.h"
#include "gallery/removal/GalleryRemoval.h"
#include "platform/DesktopOpen.h"
#include "platform/DriveBox.h"
#include "platform/ErrorReportingApplication.h"
#include "platform/FileList.h"
#include "platform/FilterBox.h"
#include "platform/FolderEntries.h"
#include "platform/FolderList.h"
#include "platform/FolderPath.h"
#include "platform/LinkLabel.h"
#include "platform/MessageBoxes.h"
#include "platform/SpinEdit.h"
#include "windows/FolderDrop.h"
#include "windows/FormLook.h"
#include "windows/Help.h"
#include "windows/Process.h"
#include "windows/RemovalDialogue.h"
#include "windows/firstRun.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

const QColor LinkNavy(0, 0, 128);

// How long a window that is closed waits for the run to stop at its next pump before it leaves
// the run behind: a run stuck in a file system that does not answer never comes to one.
constexpr std::chrono::milliseconds StopWait(300);

// The pages and copies of the program's that a removal had to leave, and why.
QString KeptNotice(const RemovalOutcome& outcome) {
    QString kept = QStringLiteral("Не все страницы галереи удалены:");
    for (const KeptFile& file : outcome.kept)
        if (file.ours)
            kept += QString("\n%1: %2")
                        .arg(ReadableName(QByteArray::fromStdString(file.name)),
                             QString::fromStdString(file.reason));
    return kept;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    SetUpForm(this, "Form1", Product::Name, {534, 429}, SkyBlue);
    setWindowIcon(QIcon(":/pictures/tessellon.png"));
    setMouseTracking(true);
    setAcceptDrops(true);

    CreateControls();
    SetTabOrder();
    KeepAltLettersFromEdits(this);
    GiveKeys(SpeedButton1, "Создать галерею",
             {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    GiveKeys(SpeedButton4, "Выбрать файл стилей", {QKeySequence(Qt::CTRL | Qt::Key_O)});
    GiveKeys(SpeedButton3, "О программе", {QKeySequence(Qt::Key_F1)});
    GiveKeys(SpeedButton5, "Прочитать лицензию", {QKeySequence(Qt::CTRL | Qt::Key_L)});
    GiveKeys(SpeedButton2, "Выход", {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    CreateGalleryRemoval();
    FormCreate();
}

// The window's parts in the designed order of creation, which is also their stacking order.
void TForm1::CreateControls() {
    CreateFolderControls();
    CreateButtons();
    CreateLinkPanel();
    CreateFirstPageGroup();
    CreateStripPositionGroup();
    CreatePageLookGroup();
    CreateHomePageLink();
    ConnectControls();
}

// The picture folder: its pictures, the folder, the volume, the file type.
void TForm1::CreateFolderControls() {
    fbox = new FileList(this);
    fbox->setObjectName("fbox");
    fbox->setGeometry(6, 6, 151, 97);
    fbox->setAccessibleName("Фотографии папки");

    DirectoryListBox1 = new FolderList(this);
    DirectoryListBox1->setObjectName("DirectoryListBox1");
    DirectoryListBox1->setGeometry(168, 6, 145, 97);
    DirectoryListBox1->setAccessibleName("Папка с фотографиями");

    DriveComboBox1 = new DriveBox(this);
    DriveComboBox1->setObjectName("DriveComboBox1");
    DriveComboBox1->setGeometry(168, 108, 145, 19);
    DriveComboBox1->setAccessibleName("Диск");

    FilterComboBox1 = new FilterBox(this);
    FilterComboBox1->setObjectName("FilterComboBox1");
    FilterComboBox1->setGeometry(6, 108, 151, 21);
    FilterComboBox1->setAccessibleName("Тип файлов");
}

// Create the gallery, leave, the about dialog, the licence.
void TForm1::CreateButtons() {
    SpeedButton1 = MakeSpeedButton(this, "SpeedButton1", "Создать галерею", ":/pictures/create.png",
                                   {168, 132, 145, 28});
    SpeedButton2 = MakeSpeedButton(this, "SpeedButton2", "Выход", ":/pictures/exit.png",
                                   {189, 395, 307, 28}, PictureSide::Right);
    SpeedButton3 =
        MakeSpeedButton(this, "SpeedButton3", "", ":/pictures/about.png", {504, 401, 25, 22});
    SpeedButton3->setAutoRaise(true);
    SpeedButton3->setAccessibleName("О программе");
    SpeedButton5 =
        MakeSpeedButton(this, "SpeedButton5", "Прочитать лицензию", "", {6, 395, 178, 28});
}

// Previous/next links and the click on the picture.
void TForm1::CreateLinkPanel() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(318, 63, 211, 184);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken); // lowered outside, raised inside
    Panel1->setAutoFillBackground(true);
    NextBack = MakeBox<QCheckBox>(Panel1, "NextBack", "Делать ссылки назад/далее", {9, 9, 166, 17});
    pr = MakeEdit(Panel1, "pr", "<-предыдущая", {9, 51, 193, 21});
    Label7 = MakeFieldLabel(Panel1, "Label7", "Текст ссылки назад", {9, 33, 104, 13}, pr);
    ne = MakeEdit(Panel1, "ne", "следующая->", {9, 90, 193, 21});
    Label8 = MakeFieldLabel(Panel1, "Label8", "Текст ссылки вперёд", {12, 75, 110, 13}, ne);
    Clickimg =
        MakeBox<QCheckBox>(Panel1, "Clickimg", "Клик по картинке значит дальше", {9, 120, 190, 17});
    Clickimg->setChecked(true);
    AltText = MakeEdit(Panel1, "AltText", "Следующая...", {9, 156, 193, 21});
    Label12 = MakeFieldLabel(Panel1, "Label12", "Текст тега Alt", {12, 141, 70, 13}, AltText);
}

// The first page's name, the strip's row length and its active colour.
void TForm1::CreateFirstPageGroup() {
    GroupBox2 = MakeGroup(this, "GroupBox2", {318, 249, 211, 97});
    filename = MakeEdit(GroupBox2, "filename", "foto.html", {126, 12, 76, 21});
    Label10 = MakeFieldLabel(GroupBox2, "Label10", "Имя первого файла", {6, 21, 101, 13}, filename);
    Spin1 = new SpinEdit(GroupBox2);
    Spin1->setObjectName("Spin1");
    Spin1->setGeometry(165, 39, 37, 22);
    Spin1->SetValue(10);
    Label9 = MakeFieldLabel(GroupBox2, "Label9", "Сколько ссылок в ряду", {6, 45, 119, 13}, Spin1);
    colored = MakeEdit(GroupBox2, "colored", "white", {141, 69, 61, 21});
    Label11 =
        MakeFieldLabel(GroupBox2, "Label11", "Цвет активной ссылки", {6, 75, 116, 13}, colored);
}

// The strip above or below the picture.
void TForm1::CreateStripPositionGroup() {
    GroupBox1 = MakeGroup(this, "GroupBox1", {318, 0, 211, 58});
    RadioButton2 =
        MakeBox<QRadioButton>(GroupBox1, "RadioButton2", "Ссылки с низу", {6, 35, 100, 17});
    RadioButton1 =
        MakeBox<QRadioButton>(GroupBox1, "RadioButton1", "Ссылки с верху", {6, 14, 100, 17});
    RadioButton1->setChecked(true);
    // Tab enters the group at its checked button, as desktop radio groups do; the other one
    // takes the focus by click or arrow key only, so Space after Tab never changes the choice.
    for (QRadioButton* radio : {RadioButton1, RadioButton2}) {
        const auto tabOnlyWhenChecked = [radio](bool checked) {
            radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        };
        tabOnlyWhenChecked(radio->isChecked());
        connect(radio, &QRadioButton::toggled, radio, tabOnlyWhenChecked);
    }
}

// Separator, body attributes, the text under the picture, the style sheet.
void TForm1::CreatePageLookGroup() {
    GroupBox3 = MakeGroup(this, "GroupBox3", {6, 165, 307, 181});
    siparator = MakeEdit(GroupBox3, "siparator", "|", {6, 115, 295, 21});
    Label1 = MakeFieldLabel(GroupBox3, "Label1", "Символ разделитель", {6, 99, 107, 13}, siparator);
    bodytext = MakeEdit(GroupBox3, "bodytext",
                        "bgcolor=\"black\" text=\"red\" link=\"gold\" alink=\"red\" vlink=\"blue\"",
                        {6, 73, 295, 21});
    Label2 =
        MakeFieldLabel(GroupBox3, "Label2", "Содержимое тега <body>", {6, 54, 128, 13}, bodytext);
    podimage = MakeEdit(GroupBox3, "podimage", "<br><font color=Red>Мои фотографии!</font>",
                        {6, 154, 295, 21});
    Label6 = MakeFieldLabel(GroupBox3, "Label6", "Этот тег будет вставлен под каждой фотографией",
                            {6, 138, 256, 13}, podimage);
    csspath = MakeEdit(GroupBox3, "csspath", "", {6, 28, 268, 21});
    Label3 = MakeFieldLabel(GroupBox3, "Label3", "Имя файла стилей", {6, 12, 95, 13}, csspath);
    SpeedButton4 = MakeSpeedButton(GroupBox3, "SpeedButton4", "", ":/pictures/open-style.png",
                                   {279, 27, 22, 22});
    SpeedButton4->setAccessibleName("Выбрать файл стилей");
    // A row of its own under the groups: the window grows by it, the buttons move down.
    webcopies =
        MakeBox<QCheckBox>(this, "webcopies", "Уменьшенные копии для сети", {12, 351, 300, 17});
    webcopies->setAccessibleName("Уменьшенные копии для сети");
    GiveKey(webcopies, QKeySequence(Qt::CTRL | Qt::Key_U),
            "Уменьшенные копии фотографий в папке web, без координат и данных камеры (%1)");
    // Beside it, under the right-hand column.
    overview =
        MakeBox<QCheckBox>(this, "overview", "Страница-обзор с миниатюрами", {318, 351, 211, 17});
    overview->setAccessibleName("Страница-обзор с миниатюрами");
    GiveKey(overview, QKeySequence(Qt::CTRL | Qt::Key_I),
            "Страница index.html с миниатюрами всех фотографий; страницы листаются стрелками и "
            "жестом (%1)");

    // A row of their own below: the words and the order of the pages.
    const auto option = [this](const char* name, const QString& text, const QRect& place,
                               const QKeySequence& key, const QString& tip) {
        auto* box = MakeBox<QCheckBox>(this, name, text, place);
        box->setAccessibleName(text);
        GiveKey(box, key, tip);
        return box;
    };
    bydate = option("bydate", "По дате съёмки", {318, 373, 211, 17},
                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
                    "Фотографии по порядку съёмки, а не по именам файлов (%1)");
    captions = option("captions", "Подписи из описаний фотографий", {12, 373, 300, 17},
                      QKeySequence(Qt::CTRL | Qt::Key_T),
                      "Под каждой фотографией её собственное описание, из файла .txt рядом с "
                      "ней или из самой фотографии (%1)");
}

// The home-page link, and the licence text that is never shown.
void TForm1::CreateHomePageLink() {
    StaticText1 = new LinkLabel(QUrl(HomePageAddress).host(), this);
    StaticText1->setObjectName("StaticText1");
    StaticText1->setAccessibleDescription("Домашняя страница программы");
    StaticText1->setGeometry(6, 132, 151, 29);
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setFrameStyle(QFrame::Box | QFrame::Plain);
    StaticText1->setMouseTracking(true);
    SetColour(StaticText1, QPalette::WindowText, LinkNavy);
    FitLinkFont(StaticText1, 21);

    Memo1 = new QPlainTextEdit("Я невидим!", this);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(459, 12, 64, 19);
    Memo1->hide();
}

// The handlers, and the lists and boxes that work together.
void TForm1::ConnectControls() {
    connect(DriveComboBox1, &DriveBox::VolumeChosen, this, &TForm1::DriveComboBox1Change);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    connect(Clickimg, &QCheckBox::clicked, this, &TForm1::ClickimgClick);
    connect(NextBack, &QCheckBox::clicked, this, &TForm1::NextBackClick);
    connect(SpeedButton4, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
    connect(StaticText1, &LinkLabel::Activated, this, &TForm1::StaticText1Click);
    connect(StaticText1, &LinkLabel::MouseMoved, this, &TForm1::StaticText1MouseMove);
    connect(bydate, &QCheckBox::toggled, this, &TForm1::bydateClick);

    // Every folder the list enters is remembered on its volume, and the drive box follows it
    // when the list crosses onto another volume.
    connect(DirectoryListBox1, &FolderList::FolderChanged, this, [this](const QByteArray& folder) {
        DriveComboBox1->RememberFolder(folder);
        DriveComboBox1->SelectVolumeOf(folder);
        if (folder != copiesChosenFor_)
            copiesChosenFor_.clear();
        copiesLook_.Look(folder);
    });
    // A click or Ctrl+U: the user's choice for the folder shown.
    connect(webcopies, &QCheckBox::clicked, this, [this] {
        copiesByFolder_ = false;
        copiesChosenFor_ = DirectoryListBox1->FolderBytes();
    });
    DirectoryListBox1->SetFileList(fbox);
    FilterComboBox1->SetFileList(fbox);
    // The start folder is entered by whoever creates the window (EnterStartFolder).
    fbox->setFocus();
}

// Taking the gallery back is offered where the folder is chosen and where its files show: a
// menu entry on both lists, and Shift+Delete, the desktop's key for removing for good, on the
// folder list.
void TForm1::CreateGalleryRemoval() {
    const QString text = QStringLiteral("Удалить галерею из этой папки…");
    auto* fromFolders = new QAction(text, DirectoryListBox1);
    fromFolders->setObjectName("RemoveGalleryFromFolders");
    fromFolders->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    fromFolders->setShortcutContext(Qt::WidgetShortcut);
    DirectoryListBox1->addAction(fromFolders);
    DirectoryListBox1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* fromFiles = new QAction(text, fbox);
    fromFiles->setObjectName("RemoveGalleryFromFiles");
    fbox->addAction(fromFiles);
    fbox->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (QAction* action : {fromFolders, fromFiles})
        connect(action, &QAction::triggered, this, &TForm1::RemoveGalleryClick);
}

void TForm1::SetTabOrder() {
    const QList<QWidget*> order = {
        fbox,         DirectoryListBox1, DriveComboBox1, FilterComboBox1, NextBack,   pr,
        ne,           Clickimg,          AltText,        Spin1,           filename,   colored,
        RadioButton2, RadioButton1,      siparator,      bodytext,        podimage,   csspath,
        webcopies,    overview,          captions,       bydate,          StaticText1};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TForm1::SetWindows(ThelpForm* help, TProcessForm* process, TFirstRunForm* firstRun) {
    helpForm_ = help;
    processForm_ = process;
    firstRunForm_ = firstRun;
    // Closing the progress window stops the run as closing this window does, but this window
    // stays. The progress window goes when the run has unwound.
    if (processForm_)
        processForm_->SetStopOnClose([this] {
            if (!running_)
                return false;
            run_.Stop();
            return true;
        });
}

TGallerySettings TForm1::GatherSettings() const {
    TGallerySettings settings;
    settings.SourceFolder = DirectoryListBox1->FolderBytes().toStdString();
    // The names' own bytes: a shown name cannot spell a byte that is not UTF-8.
    const QList<QByteArray> names = fbox->NameBytes();
    settings.Pictures.reserve(names.size());
    for (const QByteArray& name : names)
        settings.Pictures.push_back(name.toStdString());
    settings.LinksAtTop = RadioButton1->isChecked();
    settings.MakePrevNext = NextBack->isChecked();
    settings.PrevText = pr->text().toStdString();
    settings.NextText = ne->text().toStdString();
    settings.ClickToNext = Clickimg->isChecked();
    settings.AltText = AltText->text().toStdString();
    settings.FirstPageName = filename->text().toStdString();
    // The text is read as it stands, not brought into 1..99; the strip needs at least one.
    settings.LinksPerRow = std::max(SpinEdit::Minimum, Spin1->Value());
    settings.ActiveLinkColour = colored->text().toStdString();
    settings.StyleSheetPath = csspath->text().toStdString();
    settings.MakeWebCopies = webcopies->isChecked();
    settings.CaptionsFromDescriptions = captions->isChecked();
    settings.OrderByDateTaken = bydate->isChecked(); // the file list shows that order
    settings.MakeOverview = overview->isChecked();
    settings.BodyAttributes = bodytext->text().toStdString();
    settings.Separator = siparator->text().toStdString();
    settings.UnderPhotoText = podimage->text().toStdString();
    return settings;
}

// The file list shows the pictures in the order the pages will have them: what the user sees
// is what the gallery gets. Read on the list's reading thread, with the folder.
void TForm1::bydateClick(bool checked) {
    if (!checked) {
        fbox->SetOrder({});
        return;
    }
    fbox->SetOrder([](const QByteArray& folder, QList<FolderEntry> entries) {
        std::vector<std::string> names;
        names.reserve(std::size_t(entries.size()));
        for (const FolderEntry& entry : std::as_const(entries))
            names.push_back(entry.bytes.toStdString());
        QList<FolderEntry> ordered;
        ordered.reserve(entries.size());
        for (const std::size_t at : DateTakenOrder(folder.toStdString(), names))
            ordered.append(std::move(entries[qsizetype(at)]));
        return ordered;
    });
}

void TForm1::ShowNotice(const std::string& text) {
    ::ShowNotice(this, QString::fromStdString(text));
}

void TForm1::ShowProgress(int max, int copies) {
    if (!processForm_)
        return;
    processForm_->Start(max, copies);
    processForm_->show();
    processForm_->raise();
}

void TForm1::SetProgress(int position) {
    if (processForm_)
        processForm_->SetPosition(position);
}

void TForm1::HideProgress() {
    if (processForm_)
        processForm_->hide();
}

bool TForm1::AskYesNo(const std::string& text, const std::string& caption, TYesDoes yes) {
    return ::AskYesNo(this, QString::fromStdString(text), QString::fromStdString(caption),
                      yes == TYesDoes::Irreversible ? YesDoes::Irreversible : YesDoes::Harmless);
}

void TForm1::OpenDocument(const std::string& fileName) {
    // Asked during the run, whose picture folder is current: that is where a bare page name
    // lies.
    const QByteArray name = QByteArray::fromStdString(fileName);
    const QByteArray page = name.startsWith('/') ? name : CurrentFolderPath() + '/' + name;
    OpenPageWithDesktop(page, this, "Галерея создана, её первая страница:");
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The run writing now stops at its next pump, and the window closes once it has unwound;
    // a run that does not come to its pump soon is left behind, and the window closes anyway.
    if (running_) {
        run_.StopOrLeaveBehindAfter(StopWait);
        closeWhenStopped_ = true;
        event->ignore();
        return;
    }
    if (processForm_)
        processForm_->hide();
    event->accept();
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
    // Moves over a control that passes them on do not count as moves over the background.
    if (!childAt(event->position().toPoint()))
        FormMouseMove();
    QWidget::mouseMoveEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (HoldsLocalPath(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::optional<QByteArray> folder = DroppedFolder(event->mimeData());
    if (!folder)
        return;
    event->acceptProposedAction();
    try {
        DirectoryListBox1->SetFolder(*folder);
    } catch (...) {
        ReportFailure(this);
    }
}

void TForm1::DriveComboBox1Change(const QByteArray& root) {
    try {
        if (DriveComboBox1->RootOf(DirectoryListBox1->FolderBytes()) == root)
            return;
        DirectoryListBox1->SetFolder(DriveComboBox1->FolderFor(root));
    } catch (...) {
        ::ShowNotice(this, "Ошибка доступа с устройству!");
    }
}

void TForm1::SpeedButton2Click() {
    close();
}

void TForm1::SpeedButton1Click() {
    if (running_)
        return;
    // The run takes the folder as it is now, and the lists show the same.
    try {
        DirectoryListBox1->CatchUp();
    } catch (...) {
        ReportFailure(this);
        return;
    }
    if (!isVisible())
        return; // closed while the folder was read
    const TGallerySettings settings = GatherSettings();
    running_ = true;
    closeWhenStopped_ = false;
    SpeedButton1->setEnabled(false);
    // The lists read the pages in once the run has written them, not while it waits on the
    // folder's volume.
    DirectoryListBox1->HoldFollowing(true);
    // Every way out hides the progress window (a stopped run shows nothing more), gives the
    // create button back and, when the user asked to close this window meanwhile, closes it.
    const auto endOfRun = qScopeGuard([this] {
        running_ = false;
        if (!closeWhenStopped_)
            DirectoryListBox1->HoldFollowing(false);
        HideProgress();
        SpeedButton1->setEnabled(true);
        if (closeWhenStopped_)
            close();
    });
    try {
        run_.Run(settings);
    } catch (const ERunStopped&) {
        // The user closed a window during the run; the run has already cleaned up.
    } catch (...) {
        ReportFailure(this); // a failure must not pass through Qt's event delivery
    }
}

void TForm1::RemoveGalleryClick() {
    // A run writes into the folder; the two never meet.
    if (running_)
        return;
    const QByteArray folder = DirectoryListBox1->FolderBytes();
    if (folder.isEmpty())
        return;
    const std::string shown = ReadablePath(folder).toStdString();
    // The look and the removal wait on the folder's volume, which may stop answering: both run
    // on the run's thread while this window is served and can be closed, as during a run.
    // running_ keeps a run from starting meanwhile.
    running_ = true;
    closeWhenStopped_ = false;
    DirectoryListBox1->HoldFollowing(true);
    const auto endOfRemoval = qScopeGuard([this] {
        running_ = false;
        if (closeWhenStopped_)
            close();
        else
            DirectoryListBox1->HoldFollowing(false);
    });
    try {
        const std::optional<RemovalOutcome> outcome =
            TakeGalleryBack(folder.toStdString(), shown, RemovalTalkHere());
        if (!outcome)
            return;
        DirectoryListBox1->Reread();
        if (!outcome->Complete())
            ::ShowNotice(this, KeptNotice(*outcome));
    } catch (const ERunStopped&) {
        // The user closed the window meanwhile; what was removed stays removed.
    } catch (...) {
        ReportFailure(this);
    }
}

// The look and the removal run on the run's thread while this window is served and can be
// closed; a step that returns with the window closing was left behind, or ended just then.
RemovalTalk TForm1::RemovalTalkHere() {
    RemovalTalk talk;
    talk.onVolume = [this](const RemovalTalk::Step& step) {
        run_.Run([step](TRunHost& host) { step([&host] { host.PumpMessages(); }); });
        return !closeWhenStopped_;
    };
    talk.tell = [this](const std::string& notice) {
        ::ShowNotice(this, QString::fromStdString(notice));
    };
    talk.ask = [this](const std::string& question) {
        return ::AskYesNo(this, QString::fromStdString(question),
                          QStringLiteral("Удаление галереи"), YesDoes::Irreversible) &&
               !closeWhenStopped_;
    };
    return talk;
}

void TForm1::CopiesFound(const QByteArray& folder, bool holds) {
    if (folder != DirectoryListBox1->FolderBytes() || folder == copiesChosenFor_)
        return;
    if (holds && !webcopies->isChecked()) {
        webcopies->setChecked(true);
        copiesByFolder_ = true;
    } else if (!holds && copiesByFolder_) {
        webcopies->setChecked(false);
        copiesByFolder_ = false;
    }
}

void TForm1::SpeedButton3Click() {
    if (helpForm_)
        helpForm_->exec();
}

void TForm1::ClickimgClick() {
    AltText->setEnabled(Clickimg->isChecked());
}

void TForm1::NextBackClick() {
    pr->setEnabled(NextBack->isChecked());
    ne->setEnabled(NextBack->isChecked());
}

void TForm1::FormCreate() {
    setWindowTitle(QString("%1   version %2").arg(Product::Name, Product::Version));
}

void TForm1::SpeedButton4Click() {
    try {
        ChooseStyleSheet();
    } catch (...) {
        ReportFailure(this);
    }
}

void TForm1::ChooseStyleSheet() {
    if (!OpenDialog) {
        OpenDialog = new QFileDialog(this);
        OpenDialog->setObjectName("OpenDialog");
        OpenDialog->setNameFilters({"CSS Файлы (*.css)", "Все файлы (*)"});
        OpenDialog->setFileMode(QFileDialog::AnyFile);
        OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog->setSizeGripEnabled(true);
        // Entries show their names only. Qt's own dialog speaks Russian like the rest of the
        // program; a desktop's dialog would speak the desktop's language.
        OpenDialog->setOption(QFileDialog::HideNameFilterDetails);
        OpenDialog->setOption(QFileDialog::DontUseNativeDialog);
        // It first opens where the pictures are; a folder whose name a text cannot spell is
        // left for the nearest one that holds it, rather than for its namesake in U+FFFD.
        OpenDialog->setDirectory(NearestTextPath(DirectoryListBox1->FolderBytes()));
    }
    if (OpenDialog->exec() == QDialog::Accepted && !OpenDialog->selectedFiles().isEmpty())
        csspath->setText(QDir::toNativeSeparators(OpenDialog->selectedFiles().constFirst()));
}

void TForm1::StaticText1Click() {
    OpenWithDesktop(HomePageAddress);
}

void TForm1::StaticText1MouseMove() {
    StaticText1->setFrameShadow(QFrame::Raised); // raised outer edge, lowered inner one
}

void TForm1::FormMouseMove() {
    if (StaticText1->frameShadow() == QFrame::Raised)
        StaticText1->setFrameShadow(QFrame::Plain);
}

void TForm1::SpeedButton5Click() {
    if (firstRunForm_ && firstRunForm_->exec() == TFirstRunForm::ExitResult)
        close();
}
