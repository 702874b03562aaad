// The desktop lane's screenshot helper: saves a window of the X display
// (or the whole screen) as a PNG file; with a colour, also prints how many
// pixels of the picture (or of a rectangle of it) are near that colour (each
// channel within 16: text is drawn smoothed).
//   dbi_xshot FILE [WINDOW-ID [RRGGBB [X Y WIDTH HEIGHT]]]
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dbi_xshot FILE [WINDOW-ID [RRGGBB [X Y WIDTH HEIGHT]]]\n");
        return 2;
    }
    const std::string file = argv[1];
    const WId window = argc > 2 ? static_cast<WId>(std::strtoull(argv[2], nullptr, 0)) : 0;
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull() || !picture.save(QString::fromStdString(file), "PNG")) return 1;
    if (argc > 3) {
        const QRgb colour = static_cast<QRgb>(std::strtoul(argv[3], nullptr, 16));
        QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
        if (argc > 7)
            image = image.copy(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
        auto near = [](int a, int b) { return std::abs(a - b) <= 16; };
        long count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                count +=
                    near(qRed(p), qRed(colour)) && near(qGreen(p), qGreen(colour)) && near(qBlue(p), qBlue(colour));
            }
        std::printf("%ld\n", count);
    }
    return 0;
}
