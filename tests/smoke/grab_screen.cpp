// The smoke tests' camera: saves the X screen, or a rectangle of it, as a PNG file.
// Usage: grab_screen OUT.png [LEFT TOP WIDTH HEIGHT]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 2 && arguments.size() != 6) {
        std::fprintf(stderr, "usage: grab_screen OUT.png [LEFT TOP WIDTH HEIGHT]\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    int place[4] = {0, 0, -1, -1};
    for (int at = 0; at + 2 < arguments.size(); ++at)
        place[at] = arguments[at + 2].toInt();
    const QPixmap shot = screen->grabWindow(0, place[0], place[1], place[2], place[3]);
    return !shot.isNull() && shot.save(arguments[1], "PNG") ? 0 : 1;
}
