// How close a gallery run comes to the least work any tool must do, and to `cp`. Figures only:
// nothing here passes or fails.
//
// The picture folder holds real JPEG files. Each round runs, in an order that rotates, the
// engine (bench_gallery_worker --engine, a process of its own), the write floor (the finished
// pages read into memory first, then each opened, written and closed), the safe floor (the same
// pages written with the system calls the engine's promises take: no name replaced by
// anything but a complete page whose bytes are on the disk, no page written over a photograph
// or a file not its own) and `cp -r` of the finished gallery into a new folder (forked and
// exec'd, no shell). A fresh run starts with no
// pages in the folder; a re-run finds the pages of the last run, as the usual second press does,
// and the floor then overwrites its own earlier pages. Ratios are taken within each round and
// their minimum and median printed. CPU time is user + system: for the engine and the floor of
// their work alone (measured inside the process), for cp of the whole process. Peak memory is
// the whole engine process's. The style-sheet copy is timed against `cp` of the same file.
// Run it on a quiet machine; the folder is $TESSELLON_BENCH_DIR, else /dev/shm (a tmpfs), else
// /tmp. Arguments choose parts: "bench_gallery 2000 sheet"; none runs every part.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <linux/magic.h>
#include <string>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Sample {
    double cpuMs = 0;
    double wallMs = 0;
    long peakKiB = 0;
};

std::string worker;

double Milliseconds(const timeval& t) {
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
}

// Runs a program without a shell. reportsItself: the program prints "<CPU ns> <wall ns>" of its
// work, which then replaces the whole process's figures (the peak stays the process's).
Sample Spawn(const std::vector<std::string>& args, bool reportsItself) {
    int out[2];
    if (::pipe(out) != 0)
        std::exit(1);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0].c_str());
        std::exit(1);
    }
    Sample sample{Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime), took.count(),
                  usage.ru_maxrss};
    if (reportsItself) {
        long long cpu = 0;
        long long wall = 0;
        if (std::sscanf(printed.c_str(), "%lld %lld", &cpu, &wall) != 2)
            std::exit(1);
        sample.cpuMs = double(cpu) / 1e6;
        sample.wallMs = double(wall) / 1e6;
    }
    return sample;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Min(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// Where the machine hands freed memory back to its host (a virtual machine's free page
// reporting), a page of memory the host has taken back costs a fault on the host when it is
// used again: a step that writes a gigabyte then takes seconds or not, as the reporting of what
// the steps before freed has gone on. It weighs most on the first round, which is run as a
// warm-up and not counted; neither waiting for the reporting to settle nor touching memory
// before each step made the steps alike here. The bench says how much was handed back during
// each part: where that is much, the ratios of that part say little.
const char* const ReportedMemory = "/sys/module/page_reporting/parameters/reported_kib";

// KiB handed back to the host since the machine started; -1 where it does not.
long long Reported() {
    std::FILE* file = std::fopen(ReportedMemory, "r");
    if (!file)
        return -1;
    long long kib = -1;
    if (std::fscanf(file, "%lld", &kib) != 1)
        kib = -1;
    std::fclose(file);
    return kib;
}

void PrintReported(long long before) {
    if (before >= 0)
        std::printf("    memory handed back to the host meanwhile: %.0f MiB\n",
                    double(Reported() - before) / 1024);
}

void RemovePages(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".html")
            fs::remove(entry.path());
}

std::uintmax_t PageBytes(const std::string& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".html")
            total += entry.file_size();
    return total;
}

// One photograph's bytes, a real JPEG the size of a small camera thumbnail.
QByteArray JpegBytes() {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 480);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 85) || !bytes.startsWith("\xFF\xD8\xFF")) {
        std::fprintf(stderr, "cannot make a JPEG (is Qt's jpeg plugin installed?)\n");
        std::exit(1);
    }
    return bytes;
}

void WriteFile(const std::string& path, const char* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// A style sheet of megabytes MiB with LF line ends.
void WriteStyleSheet(const std::string& path, int megabytes) {
    const std::string line = "p.gallery > a:hover { color: gold; background: black; }\n";
    std::string block;
    while (block.size() < (1 << 20))
        block += line;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::exit(1);
    for (int i = 0; i < megabytes; ++i)
        std::fwrite(block.data(), 1, std::size_t(1) << 20, file);
    if (std::fclose(file) != 0)
        std::exit(1);
}

struct Column {
    std::vector<double> cpu, wall;
    long peakKiB = 0;
    void Add(const Sample& s) {
        cpu.push_back(s.cpuMs);
        wall.push_back(s.wallMs);
        peakKiB = std::max(peakKiB, s.peakKiB);
    }
};

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    return ratios;
}

void PrintRatio(const char* what, const std::vector<double>& ratios, double goal) {
    std::printf("    %-26s min %5.2f  median %5.2f", what, Min(ratios), Median(ratios));
    if (goal > 0)
        std::printf("   goal <= %.1f: %s", goal, Median(ratios) <= goal ? "met" : "NOT met");
    std::printf("\n");
}

void Gallery(const std::string& root, int count, const QByteArray& jpeg, int rounds) {
    const std::string tag = std::to_string(count);
    const std::string folder = root + "/g" + tag;          // pictures; the engine's pages
    const std::string pages = root + "/pages" + tag;       // finished pages, read by the floor
    const std::string floor = root + "/floor" + tag;       // where the floor writes
    const std::string safe = root + "/safe" + tag;         // where the safe floor writes
    const std::string finished = root + "/finished" + tag; // the gallery cp -r copies
    const std::string copy = root + "/copy" + tag;
    for (const std::string& f : {folder, pages, floor, safe})
        fs::create_directories(f);
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/IMG_%05d.jpg", i);
        WriteFile(folder + name, jpeg.constData(), std::size_t(jpeg.size()));
    }
    const std::vector<std::string> engine = {worker, "--engine", folder, tag};
    Spawn(engine, true);
    Spawn({worker, "--floor", folder, pages}, true);
    fs::remove_all(finished);
    Spawn({"cp", "-r", folder, finished}, false);

    std::printf("\n%d pictures, %.1f MB of pages, %d rounds after a warm-up round\n", count,
                double(PageBytes(pages)) / 1e6, rounds);
    std::printf("    %-8s %-7s %10s %10s %10s %10s\n", "", "", "engine", "safe floor", "floor",
                "cp -r");
    long peak = 0;
    const long long reported = Reported();
    for (const bool rerun : {false, true}) {
        Column e, sf, f, c;
        // Round -1 warms up and is not counted: the first round after the folders were made
        // meets memory the host has just taken back, and took up to eight times as long.
        for (int round = -1; round < rounds; ++round) {
            Column warmUp;
            const bool counted = round >= 0;
            for (int step = 0; step < 4; ++step) {
                switch ((round + 1 + step) % 4) {
                case 0:
                    if (!rerun)
                        RemovePages(folder);
                    (counted ? e : warmUp).Add(Spawn(engine, true));
                    break;
                case 1:
                    if (!rerun)
                        RemovePages(floor);
                    (counted ? f : warmUp).Add(Spawn({worker, "--floor", pages, floor}, true));
                    break;
                case 2:
                    if (!rerun)
                        RemovePages(safe);
                    (counted ? sf : warmUp)
                        .Add(Spawn({worker, "--safe-floor", pages, safe, folder}, true));
                    break;
                default:
                    fs::remove_all(copy);
                    (counted ? c : warmUp).Add(Spawn({"cp", "-r", finished, copy}, false));
                    break;
                }
            }
        }
        const char* mode = rerun ? "re-run" : "fresh";
        std::printf("    %-8s %-7s %10.1f %10.1f %10.1f %10.1f   (median ms)\n", mode, "CPU",
                    Median(e.cpu), Median(sf.cpu), Median(f.cpu), Median(c.cpu));
        std::printf("    %-8s %-7s %10.1f %10.1f %10.1f %10.1f\n", "", "wall", Median(e.wall),
                    Median(sf.wall), Median(f.wall), Median(c.wall));
        const bool goalRun = count >= 2000;
        PrintRatio("engine/floor CPU", Ratios(e.cpu, f.cpu), goalRun ? (rerun ? 1.5 : 1.3) : 0);
        PrintRatio("engine/floor wall", Ratios(e.wall, f.wall), 0);
        PrintRatio("safe floor/floor CPU", Ratios(sf.cpu, f.cpu), 0);
        PrintRatio("engine/safe floor CPU", Ratios(e.cpu, sf.cpu), 0);
        PrintRatio("engine/cp -r CPU", Ratios(e.cpu, c.cpu), 0);
        PrintRatio("engine/cp -r wall", Ratios(e.wall, c.wall), 0);
        peak = std::max(peak, e.peakKiB);
    }
    std::printf("    engine peak memory %.1f MiB", double(peak) / 1024);
    if (count == 6000)
        std::printf("   goal < 16 MiB: %s", peak < 16 * 1024 ? "met" : "NOT met");
    std::printf("\n");
    PrintReported(reported);
    for (const std::string& f : {folder, pages, floor, safe, finished, copy})
        fs::remove_all(f);
}

void StyleSheetCopy(const std::string& root, const QByteArray& jpeg, int megabytes, int rounds) {
    const std::string sheet = root + "/style.css";
    const std::string folder = root + "/sheet";
    const std::string copy = root + "/cp-style.css";
    WriteStyleSheet(sheet, megabytes);
    fs::create_directories(folder);
    WriteFile(folder + "/IMG_00000.jpg", jpeg.constData(), std::size_t(jpeg.size()));
    const std::vector<std::string> engine = {worker, "--engine", folder, "1", sheet};
    const long long reported = Reported();
    Column e, c;
    for (int round = -1; round < rounds; ++round) { // round -1 warms up, not counted
        Column warmUp;
        const bool counted = round >= 0;
        for (int step = 0; step < 2; ++step) {
            if ((round + 1 + step) % 2 == 0) {
                fs::remove(folder + "/style.css");
                (counted ? e : warmUp).Add(Spawn(engine, true));
            } else {
                fs::remove(copy);
                (counted ? c : warmUp).Add(Spawn({"cp", sheet, copy}, false));
            }
        }
    }
    std::printf("\nstyle-sheet copy, %d MiB with LF line ends, %d rounds after a warm-up round\n",
                megabytes, rounds);
    std::printf("    %-8s %10s %10s\n", "", "engine", "cp");
    std::printf("    %-8s %10.1f %10.1f   (median ms)\n", "CPU", Median(e.cpu), Median(c.cpu));
    std::printf("    %-8s %10.1f %10.1f\n", "wall", Median(e.wall), Median(c.wall));
    PrintRatio("engine/cp CPU", Ratios(e.cpu, c.cpu), 0);
    PrintRatio("engine/cp wall", Ratios(e.wall, c.wall), megabytes >= 256 ? 1.2 : 0);
    std::printf("    engine peak memory %.1f MiB (a streamed copy stays flat)\n",
                double(e.peakKiB) / 1024);
    PrintReported(reported);
    fs::remove_all(folder);
    fs::remove(copy);
    fs::remove(sheet);
}

std::string BenchRoot() {
    if (const char* chosen = std::getenv("TESSELLON_BENCH_DIR"); chosen && *chosen)
        return chosen;
    return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    worker =
        (fs::path(QCoreApplication::applicationDirPath().toStdString()) / "bench_gallery_worker")
            .string();
    const QByteArray jpeg = JpegBytes();
    std::string pattern = BenchRoot() + "/tessellon-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    struct statfs info {};
    ::statfs(root.c_str(), &info);
    std::printf("folder %s (%s), pictures of %lld bytes\n", root.c_str(),
                info.f_type == TMPFS_MAGIC ? "tmpfs" : "not tmpfs", (long long)jpeg.size());
    const Sample idle = Spawn({worker, "--idle"}, true);
    std::printf("a worker process that does nothing peaks at %.1f MiB\n",
                double(idle.peakKiB) / 1024);
    if (Reported() >= 0)
        std::printf("freed memory goes back to the host (%s)\n", ReportedMemory);

    // Arguments pick parts: picture counts, and "sheet"; none runs them all.
    const QStringList parts = application.arguments().mid(1);
    const auto wanted = [&parts](const QString& part) {
        return parts.isEmpty() || parts.contains(part);
    };
    for (const auto& [count, rounds] : {std::pair{200, 9}, {2000, 7}, {6000, 5}})
        if (wanted(QString::number(count)))
            Gallery(root, count, jpeg, rounds);
    if (wanted("sheet"))
        StyleSheetCopy(root, jpeg, 256, 5);
    fs::remove_all(root);
    return 0;
}
