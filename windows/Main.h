// The main window: every setting of a gallery, the folder and picture lists, and the run.
#pragma once

#include "gallery/base/GallerySettings.h"
#include "windows/CopiesLook.h"
#include "windows/GalleryRunThread.h"
#include "windows/RemovalDialogue.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

class DriveBox;
class FileList;
class FilterBox;
class FolderList;
class LinkLabel;
class SpinEdit;
class QCheckBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;
class TFirstRunForm;
class TProcessForm;
class ThelpForm;

class TForm1 : public QWidget, public TRunWindows {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    // The windows this one opens; they are created after it and live as long as it does.
    void SetWindows(ThelpForm* help, TProcessForm* process, TFirstRunForm* firstRun);

    TGallerySettings GatherSettings() const;

    // TRunWindows
    void ShowNotice(const std::string& text) override;
    void ShowProgress(int max, int copies) override;
    void SetProgress(int position) override;
    void HideProgress() override;
    bool AskYesNo(const std::string& text, const std::string& caption, TYesDoes yes) override;
    void OpenDocument(const std::string& fileName) override;

    // The controls keep their designed names, which are their object names too.
    // Where the pictures are: the pictures of the folder, the folder, the volume, the file type.
    FileList* fbox;
    FolderList* DirectoryListBox1;
    DriveBox* DriveComboBox1;
    FilterBox* FilterComboBox1;
    // Create the gallery, leave, the about dialog.
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton3;
    // The link panel: previous/next links, their texts, the click on the picture.
    QFrame* Panel1;
    QCheckBox* NextBack;
    QLabel* Label7;
    QLabel* Label8;
    QLineEdit* pr;
    QLineEdit* ne;
    QCheckBox* Clickimg;
    // The first page's name, the strip's row length and its active colour.
    QGroupBox* GroupBox2;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label11;
    SpinEdit* Spin1;
    QLineEdit* filename;
    QLineEdit* colored;
    // Back on the link panel: the alt text.
    QLabel* Label12;
    QLineEdit* AltText;
    // The strip above or below the picture.
    QGroupBox* GroupBox1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton1;
    // The page's look: separator, body attributes, the text under the picture, the style sheet.
    QGroupBox* GroupBox3;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label6;
    QLineEdit* siparator;
    QLineEdit* bodytext;
    QLineEdit* podimage;
    QLabel* Label3;
    QLineEdit* csspath;
    QCheckBox* webcopies; // pages show smaller copies, made in the subfolder web
    QCheckBox* bydate;    // the order the photos were taken, in the file list and the pages
    QCheckBox* captions;  // each page shows the photo's own description
    QCheckBox* overview;  // an overview page of thumbnails, index.html
    QToolButton* SpeedButton4;
    QFileDialog* OpenDialog = nullptr; // made at the first use, so it remembers its filter
    // The home-page link; the licence text, never shown, and the button that shows it.
    LinkLabel* StaticText1;
    QPlainTextEdit* Memo1;
    QToolButton* SpeedButton5;

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // A folder dropped onto the window is entered; a file stands for its folder.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void bydateClick(bool checked);
    void DriveComboBox1Change(const QByteArray& root);
    void SpeedButton2Click();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void ClickimgClick();
    void NextBackClick();
    void FormCreate();
    void SpeedButton4Click();
    void StaticText1Click();
    void StaticText1MouseMove();
    void FormMouseMove();
    void SpeedButton5Click();
    // The gallery taken back out of the folder the lists show, after a question.
    void RemoveGalleryClick();
    // How the removal talks with the user from this window.
    RemovalTalk RemovalTalkHere();
    // Whether the folder the lists show holds web copies of the program's, once looked at.
    void CopiesFound(const QByteArray& folder, bool holds);

    void ChooseStyleSheet();
    void CreateControls();
    void CreateFolderControls();
    void CreateButtons();
    void CreateLinkPanel();
    void CreateFirstPageGroup();
    void CreateStripPositionGroup();
    void CreatePageLookGroup();
    void CreateHomePageLink();
    void ConnectControls();
    void CreateGalleryRemoval();
    void SetTabOrder();

    ThelpForm* helpForm_ = nullptr;
    TProcessForm* processForm_ = nullptr;
    TFirstRunForm* firstRunForm_ = nullptr;

    bool running_ = false;
    bool closeWhenStopped_ = false; // the user closed this window while a run was writing
    GalleryRunThread run_{*this, *this};
    // The web copies option follows the folder: on where the program's copies are, back off
    // when it was the folder that turned it on, never against the user's own choice for the
    // folder shown.
    CopiesLook copiesLook_{
        *this, [this](const QByteArray& folder, bool holds) { CopiesFound(folder, holds); }};
    bool copiesByFolder_ = false; // the option is on because the folder holds copies
    QByteArray copiesChosenFor_;  // the folder where the user last set the option
};
