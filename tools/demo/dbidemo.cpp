// dbidemo: writes the content of the demo installer's two catalogue databases
// (an interior-design catalogue with models and pictures, a materials
// catalogue with textures) and their description files.
//
//   dbidemo content OUT_DIR     the trees OUT_DIR/interior and OUT_DIR/materials,
//                               and OUT_DIR/DB01.ini, OUT_DIR/DB02.ini
//   dbidemo password            prints the archive password the installer uses
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dwx/klasadwx.h"
#include "engine/archive_password.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

// Description files are UTF-16LE with a byte-order mark and CRLF line ends.
std::string Utf16Ini(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    const std::u16string u = QString::fromStdString(text).toStdU16String();
    std::string out = "\xFF\xFE";
    for (char16_t c : u) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// A picture: a soft gradient with a few shapes in the catalogue's colours.
void WritePicture(const fs::path& p, QColor base, int seed, bool stone) {
    QImage img(320, 240, QImage::Format_RGB32);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 320, 240);
    bg.setColorAt(0, base.lighter(150));
    bg.setColorAt(1, base.darker(120));
    g.fillRect(img.rect(), bg);
    if (stone) {
        // Veins of a polished stone.
        for (int i = 0; i < 9; ++i) {
            QPen pen(base.darker(140 + 10 * (i % 3)), 1.5 + (i + seed) % 3);
            g.setPen(pen);
            QPainterPath path(QPointF(0, 20 + i * 26 + seed * 3));
            for (int x = 0; x <= 320; x += 40)
                path.lineTo(x, 20 + i * 26 + 12 * std::sin((x + seed * 37 + i * 19) / 45.0));
            g.drawPath(path);
        }
    } else {
        // A simple piece of furniture: a top and legs.
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(245, 240, 230));
        g.drawRoundedRect(QRectF(40, 190, 240, 14), 6, 6);  // floor shadow
        g.setBrush(base.darker(160));
        const int w = 120 + seed * 30;
        g.drawRoundedRect(QRectF(160 - w / 2, 90, w, 18), 4, 4);
        g.drawRect(QRectF(160 - w / 2 + 8, 108, 10, 84));
        g.drawRect(QRectF(160 + w / 2 - 18, 108, 10, 84));
    }
    g.end();
    fs::create_directories(p.parent_path());
    if (!img.save(QString::fromStdString(p.string()), "JPG", 85))
        throw std::runtime_error("cannot write " + p.string());
}

// A box model with six quad faces, written in the newest model layout.
void WriteBoxModel(const fs::path& p, float w, float d, float h, const std::string& name) {
    KlasaDwx m;
    DefinicjaObiektu& g = m.Geometry;
    g.Origin = {w / 2, d / 2, 0};
    const vcV v = {{0, 0, 0}, {w, 0, 0}, {w, d, 0}, {0, d, 0}, {0, 0, h}, {w, 0, h}, {w, d, h}, {0, d, h}};
    const int quads[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    vcF faces;
    for (const auto& q : quads) {
        CfaceF f{};
        f.Flag = 0x0F;
        for (int k = 0; k < 4; ++k) {
            f.Index[k] = q[k];
            f.Corner[k] = v[static_cast<size_t>(q[k])];
        }
        faces.push_back(f);
    }
    g.MeshNames = {name};
    g.MeshAttributes = {7};
    g.MeshVertices = {v};
    g.MeshFaces = {faces};
    fs::create_directories(p.parent_path());
    if (!m.Save(204, p)) throw std::runtime_error("cannot write " + p.string());
}

uint64_t TreeSize(const fs::path& dir) {
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

int Content(const fs::path& out) {
    // The interior catalogue: one folder named by its target name, holding
    // its own description, models and pictures.
    const fs::path oak = out / "interior" / "OakInteriors";
    WriteBytes(oak / "oak_interiors.ini", Utf16Ini({"[info]", "BAZA=Velmora Oak Interiors", "DATA=2025-02-11",
                                                    "MDATE=2025-02-11", "UDATE=2025-02-11", "REGEN=tak"}));
    WriteBoxModel(oak / "models" / "table.dwx", 160, 90, 75, "table");
    WriteBoxModel(oak / "models" / "chair.dwx", 45, 48, 92, "chair");
    WriteBoxModel(oak / "models" / "sideboard.dwx", 180, 45, 85, "sideboard");
    WritePicture(oak / "pictures" / "table.jpg", QColor(176, 132, 86), 2, false);
    WritePicture(oak / "pictures" / "chair.jpg", QColor(150, 110, 70), 0, false);
    WritePicture(oak / "pictures" / "sideboard.jpg", QColor(120, 86, 56), 3, false);

    // The materials catalogue: textures in sub-folders and its description.
    const fs::path stone = out / "materials";
    WriteBytes(stone / "stone.ini", Utf16Ini({"[info]", "BAZA=Velmora Stone", "DATA=2025-03-04"}));
    WritePicture(stone / "tex" / "granite.jpg", QColor(120, 120, 126), 1, true);
    WritePicture(stone / "tex" / "marble.jpg", QColor(225, 222, 214), 4, true);
    WritePicture(stone / "tex" / "slate.jpg", QColor(70, 78, 88), 6, true);
    WritePicture(stone / "thumbs" / "granite_s.jpg", QColor(120, 120, 126), 1, true);

    const auto description = [](const std::string& name, const std::string& date, const std::string& type,
                                const std::string& target, uint64_t size) {
        return Utf16Ini({"[info]", "BAZA=" + name, "DATA=" + date, "REGEN=tak", "[sklep]", "NAZWA1=", "NAZWA2=",
                         "ULICA=", "MIASTO=", "KOD=", "NIP=", "TELEFON=", "NAZWISKO=", "KOD_PROJEKTANTA=", "[INSTALL]",
                         "TYPE=" + type, "TARGETNAME=" + target, "TARGETSIZE=" + std::to_string(size), "FORMATFDB=0"});
    };
    WriteBytes(out / "DB01.ini", description("Velmora Oak Interiors", "2025-02-11", "INTERIOR", "OakInteriors",
                                             TreeSize(out / "interior")));
    WriteBytes(out / "DB02.ini",
               description("Velmora Stone", "2025-03-04", "MATERIALS", "VelmoraStone", TreeSize(out / "materials")));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "password") {
        std::printf("%s\n", kArchivePassword);
        return 0;
    }
    if (cmd == "content" && argc == 3) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        try {
            return Content(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "dbidemo: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "usage: dbidemo content OUT_DIR | dbidemo password\n");
    return 2;
}
