// The desktop lane's screenshot helper: saves a window of the X display
// (or the whole screen) as a PNG file.
//   dbi_xshot FILE [WINDOW-ID]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dbi_xshot FILE [WINDOW-ID]\n");
        return 2;
    }
    const std::string file = argv[1];
    const WId window = argc > 2 ? static_cast<WId>(std::strtoull(argv[2], nullptr, 0)) : 0;
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    const QPixmap picture = screen->grabWindow(window);
    return !picture.isNull() && picture.save(QString::fromStdString(file), "PNG") ? 0 : 1;
}
