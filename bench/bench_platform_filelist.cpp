// Times reading a folder of 20,000 pictures into the file list's order against ls on the same
// folder, so the figure says how far the file list is from what the system itself manages.
#include "platform/FileList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <unistd.h>

namespace {

constexpr int PictureCount = 20000;
constexpr int Rounds = 5;

double BestMilliseconds(const std::function<void()>& work) {
    double best = std::numeric_limits<double>::max();
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

// Runs the command and reads all it prints, as a program showing the list would have to.
qsizetype ReadCommand(const QByteArray& command) {
    FILE* pipe = popen(command.constData(), "r");
    if (!pipe)
        return -1;
    char buffer[65536];
    qsizetype total = 0;
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        total += qsizetype(got);
    pclose(pipe);
    return total;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    for (int n = 0; n < PictureCount; ++n) {
        // Mixed case and unpadded numbers, so the sort has real work to do.
        const QString name = QStringLiteral("%1%2.jpg").arg(n % 3 ? "img" : "IMG").arg(n);
        const int fd =
            ::open(QFile::encodeName(folder.filePath(name)).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        ::close(fd);
    }

    qsizetype listed = 0;
    const double ours = BestMilliseconds(
        [&] { listed = FileList::ListMatching(folder.path(), QStringLiteral("*.jpg")).size(); });
    const QByteArray quoted = "'" + QFile::encodeName(folder.path()) + "'";
    const double lsUnsorted = BestMilliseconds([&] { ReadCommand("ls -f " + quoted); });
    const double lsSorted = BestMilliseconds([&] { ReadCommand("ls " + quoted); });

    std::printf("%d empty .jpg files, best of %d rounds\n", PictureCount, Rounds);
    std::printf("FileList::ListMatching  %8.2f ms  (%lld names)\n", ours, (long long)listed);
    std::printf("ls -f                   %8.2f ms  ratio %.2f\n", lsUnsorted, ours / lsUnsorted);
    std::printf("ls                      %8.2f ms  ratio %.2f\n", lsSorted, ours / lsSorted);
    return 0;
}
