// The build step that renders the picture table: every drawing of art/ at the sizes the table
// gives, into a source file of PNG data for the pictures library, and the bitmap files of the
// installed tree (32 bits per pixel with alpha).
//   ovpicture_bake <art folder> <generated source> <program folder>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/pictures/PictureTable.h"

namespace {

using Orvane3::pictures::PictureSpec;

std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A Windows bitmap file of 32 bits per pixel: a BITMAPV4HEADER with bit-field masks, so that
// readers keep the alpha channel; rows bottom up, colours not premultiplied.
QByteArray EncodeBmp32(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const uint32_t w = image.width(), h = image.height();
    const uint32_t headerSize = 14 + 108, pixels = w * h * 4;
    QByteArray out;
    auto put16 = [&](uint16_t v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
    };
    out.append("BM", 2);
    put32(headerSize + pixels);
    put32(0);
    put32(headerSize);
    put32(108);  // BITMAPV4HEADER
    put32(w);
    put32(h);
    put16(1);
    put16(32);
    put32(3);  // BI_BITFIELDS
    put32(pixels);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    put32(0x00FF0000);
    put32(0x0000FF00);
    put32(0x000000FF);
    put32(0xFF000000);
    put32(0x73524742);                      // LCS_sRGB
    for (int i = 0; i < 12; ++i) put32(0);  // end points and gamma
    for (int y = int(h) - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (uint32_t x = 0; x < w; ++x) put32(line[x]);
    }
    return out;
}

bool Render(const PictureSpec& spec, const std::filesystem::path& art, QImage& image) {
    const std::vector<std::string> cells = Words(spec.art);
    if (cells.empty() || spec.width <= 0 || spec.height <= 0) return false;
    image =
        QImage(spec.width * int(cells.size()), spec.height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] == "blank") continue;
        const std::filesystem::path file = art / (cells[i] + ".svg");
        QSvgRenderer svg(QString::fromStdString(file.string()));
        if (!svg.isValid()) {
            std::fprintf(stderr, "ovpicture_bake: no drawing %s\n", file.string().c_str());
            return false;
        }
        svg.render(&painter, QRectF(double(i) * spec.width, 0, spec.width, spec.height));
    }
    return true;
}

bool WriteIfChanged(const std::filesystem::path& path, const QByteArray& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    QFile old(QString::fromStdString(path.string()));
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes) return true;
    old.close();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: ovpicture_bake <art folder> <generated source> <program folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform wants a private runtime folder; the build's own keeps the machine clean.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const std::filesystem::path runtime =
            std::filesystem::path(argv[2]).parent_path() / "bake-runtime";
        std::error_code ec;
        std::filesystem::create_directories(runtime, ec);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    }
    QGuiApplication app(argc, argv);
    const std::filesystem::path art = argv[1], source = argv[2], bin = argv[3];

    std::ostringstream code;
    code << "// Made by ovpicture_bake from common/pictures: do not edit.\n"
            "#include \"common/pictures/BakedPictures.h\"\n\n"
            "namespace Orvane3::pictures {\nnamespace {\n";
    std::ostringstream index;
    int n = 0;
    for (const PictureSpec& spec : Orvane3::pictures::PictureTable()) {
        QImage image;
        if (!Render(spec, art, image)) {
            std::fprintf(stderr, "ovpicture_bake: cannot draw picture %s %d %s\n",
                         spec.owner ? spec.owner : "", spec.id, spec.file ? spec.file : "");
            return 1;
        }
        if (spec.file != nullptr) {
            if (!WriteIfChanged(bin / spec.file, EncodeBmp32(image))) {
                std::fprintf(stderr, "ovpicture_bake: cannot write %s\n", spec.file);
                return 1;
            }
            continue;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
        code << "const unsigned char kPng" << n << "[] = {";
        for (int i = 0; i < png.size(); ++i) {
            if (i % 24 == 0) code << "\n   ";
            code << ' ' << unsigned(static_cast<unsigned char>(png[i])) << ',';
        }
        code << "\n};\n";
        index << "    {\"" << spec.owner << "\", " << spec.id << ", " << spec.width << ", "
              << spec.height << ", kPng" << n << ", sizeof(kPng" << n << ")},\n";
        ++n;
    }
    code << "}  // namespace\n\nconst BakedPicture kBakedPictures[] = {\n"
         << index.str() << "};\nconst int kBakedPictureCount = " << n
         << ";\n\n}  // namespace Orvane3::pictures\n";
    const std::string text = code.str();
    if (!WriteIfChanged(source, QByteArray(text.data(), qsizetype(text.size())))) {
        std::fprintf(stderr, "ovpicture_bake: cannot write %s\n", source.string().c_str());
        return 1;
    }
    return 0;
}
