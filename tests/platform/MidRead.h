// Holds a list's reading thread until a timer of the window thread has run, so a test sees the
// window served during a read however fast the machine lists the folder.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>

// Runs action once, from a timer, while reading is true; counts the timer's passes meanwhile.
// hook is the list's ReadingThreadStarts: the reading thread waits in it until that pass has
// begun (a minute at most, so a listing the timer never lets go of cannot hang the test). The
// thread is let go before action runs, so action may start a read of its own.
class MidRead : public QObject {
public:
    MidRead(std::function<void()>& hook, std::function<void()> action)
        : hook_(hook), action_(std::move(action)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!reading || passes++ > 0)
                return;
            passBegun_ = true;
            if (action_)
                action_();
        });
        timer_.start(1);
        hook_ = [this] {
            for (int waited = 0; !passBegun_ && waited < 60000; ++waited)
                QThread::msleep(1);
        };
    }
    ~MidRead() override { hook_ = nullptr; }

    bool reading = false;
    int passes = 0;

private:
    std::function<void()>& hook_;
    QTimer timer_;
    std::function<void()> action_;
    std::atomic<bool> passBegun_ = false;
};

// A list that goes while its folder is read (its window closed by a timer, say) is never written
// to afterwards: the list lives in memory the test owns and marks once it is gone.
template <class List> void VerifyListDeletedDuringReadIsLeftAlone(const QString& folder) {
    alignas(List) unsigned char storage[sizeof(List)];
    constexpr unsigned char Gone = 0xA5;
    auto* list = new (storage) List;
    MidRead probe(List::ReadingThreadStarts, [&] {
        list->~List();
        std::fill(std::begin(storage), std::end(storage), Gone);
    });
    probe.reading = true;
    list->SetFolder(QFile::encodeName(folder));
    probe.reading = false;
    QVERIFY(probe.passes > 0);
    QVERIFY(std::all_of(std::begin(storage), std::end(storage),
                        [](unsigned char byte) { return byte == Gone; }));
}
