// Shared by the engine's tests: a host that records what a run asks of the windows, a
// Windows-1251 conversion that does not use the engine's, and table columns.
#pragma once

#include "../AsNobody.h"
#include "../TestSupport.h"
#include "gallery/base/GallerySettings.h"
#include "gallery/base/RunHost.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <iconv.h>
#include <string>
#include <vector>
#include <unistd.h>

class RecordingHost : public TRunHost {
public:
    QStringList calls; // every call but PumpMessages, in order
    std::vector<TYesDoes> asked; // what "Да" does, for each question in order
    int copiesCounted = -1;      // the steps of the bar that count copies, once shown
    int pumps = 0;
    bool answer = false; // the answer to the question
    std::function<void()> onPump;
    std::function<void()> onNotice; // called as a notice shows, before the user answers it

    void ShowNotice(const std::string& text) override {
        calls << "notice " + QString::fromStdString(text);
        if (onNotice)
            onNotice();
    }
    void ShowProgress(int max, int copies) override {
        calls << QString("show %1").arg(max);
        copiesCounted = copies;
    }
    void SetProgress(int position) override { calls << QString("set %1").arg(position); }
    void HideProgress() override { calls << "hide"; }
    bool AskYesNo(const std::string& text, const std::string& caption, TYesDoes yes) override {
        calls << "ask " + QString::fromStdString(caption) + " " + QString::fromStdString(text);
        asked.push_back(yes);
        return answer;
    }
    void OpenDocument(const std::string& fileName) override {
        calls << "open " + QString::fromStdString(fileName);
    }
    void PumpMessages() override {
        ++pumps;
        if (onPump)
            onPump();
    }
};

// A page as an earlier run of the program left it: the current head, or, withCodePage false,
// the head of versions that did not yet declare the code page.
inline QByteArray EarlierPage(bool withCodePage = true) {
    QByteArray page = "<HTML>\r\n<HEAD>\r\n";
    if (withCodePage)
        page +=
            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">\r\n";
    return page + "<META NAME=\"GENERATOR\" CONTENT=\"Tessellon\">\r\n"
                  "<META NAME=\"Keywords\" CONTENT=\"Tessellon, ver 1.0.1, Brannoc, "
                  "https://tessellon.example.org\">\r\n<TITLE></TITLE>\r\n</HEAD>\r\n"
                  "<BODY >\r\n<CENTER>\r\nan earlier page\r\n</CENTER>\r\n</BODY>\r\n</HTML>\r\n";
}

// UTF-8 to Windows-1251 through the C library, as an oracle independent of the engine.
inline QByteArray ToCp1251(const QByteArray& utf8) {
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    QByteArray in = utf8;
    QByteArray out(in.size() + 16, '\0');
    char* inPtr = in.data();
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1))
        qFatal("test text is not Windows-1251");
    out.truncate(out.size() - static_cast<int>(outLeft));
    return out;
}

// What a row of a table does to the settings and the picture folder before its run.
using GallerySetup = std::function<void(TGallerySettings& settings, const QString& folder)>;
Q_DECLARE_METATYPE(GallerySetup)

// The closing question as RecordingHost writes it down.
inline const QString Question = "ask Файлы успешно обработаны! \n\rПросмотреть результат ?";

// Runs restore the test's working folder afterwards; a run changes it on purpose.
class KeepWorkingFolder {
public:
    KeepWorkingFolder() : saved_(QDir::currentPath()) {}
    ~KeepWorkingFolder() { QDir::setCurrent(saved_); }

private:
    QString saved_;
};

// The names of a gallery's pages with the default first-page name: foto.html, 01.html, ...
inline QStringList PageNames(int count) {
    QStringList pages{"foto.html"};
    for (int i = 1; i < count; ++i)
        pages << QString("%1.html").arg(i, 2, 10, QChar('0'));
    return pages;
}
