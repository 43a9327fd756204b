// The main window: every setting of a gallery, the folder and picture lists, and the run.
#pragma once

#include "gallery/GallerySettings.h"
#include "gallery/RunHost.h"

#include <QString>
#include <QWidget>

#include <chrono>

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

class TForm1 : public QWidget, public TRunHost {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    // The windows this one opens; they are created after it and live as long as it does.
    void SetWindows(ThelpForm* help, TProcessForm* process, TFirstRunForm* firstRun);

    TGallerySettings GatherSettings() const;

    // TRunHost
    void ShowNotice(const std::string& text) override;
    void ShowProgress(int max) override;
    void SetProgress(int position) override;
    void HideProgress() override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void OpenDocument(const std::string& fileName) override;
    void PumpMessages() override;

    FileList* fbox;
    FolderList* DirectoryListBox1;
    DriveBox* DriveComboBox1;
    FilterBox* FilterComboBox1;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton3;
    QFrame* Panel1;
    QCheckBox* NextBack;
    QLabel* Label7;
    QLabel* Label8;
    QLineEdit* pr;
    QLineEdit* ne;
    QCheckBox* Clickimg;
    QGroupBox* GroupBox2;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label11;
    SpinEdit* Spin1;
    QLineEdit* filename;
    QLineEdit* colored;
    QLabel* Label12;
    QLineEdit* AltText;
    QGroupBox* GroupBox1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton1;
    QGroupBox* GroupBox3;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label6;
    QLineEdit* siparator;
    QLineEdit* bodytext;
    QLineEdit* podimage;
    QLabel* Label3;
    QLineEdit* csspath;
    QToolButton* SpeedButton4;
    QFileDialog* OpenDialog = nullptr; // made at the first use, so it remembers its filter
    LinkLabel* StaticText1;
    QPlainTextEdit* Memo1;
    QToolButton* SpeedButton5;

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DriveComboBox1Change(const QString& root);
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

    void ChooseStyleSheet();
    void CreateControls();
    void SetTabOrder();

    ThelpForm* helpForm_ = nullptr;
    TProcessForm* processForm_ = nullptr;
    TFirstRunForm* firstRunForm_ = nullptr;

    bool running_ = false;
    bool stopRequested_ = false; // the user asked to close while a run was writing
    int callsUntilClock_ = 1;
    std::chrono::steady_clock::time_point lastPump_;
};
