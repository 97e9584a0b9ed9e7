/*
 * Turns a picture into the bytes of an uncompressed bitmap and writes them to disk. SaveBitmapFile
 * takes the depth from the primary screen, has EncodeBitmapFile build the whole file in memory and
 * passes it on in one piece. Put16 and Put32 write the header fields low byte first, whatever the
 * machine's own byte order.
 */
#include "Views/Wendrick/BitmapFile.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "platform/file_replace.h"
#include "platform/text.h"

namespace Orvane3 {

namespace {

void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

int DisplayBitmapDepth() {
    int bits = 24;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) bits = screen->depth();
    if (bits <= 24) return 24;
    return bits;
}

std::string EncodeBitmapFile(const QImage& source, int depth) {
    if (depth != 32) depth = 24;
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    // Row bytes rounded up to a multiple of 4: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 =
    // 4 words, so 16 bytes for 15 of colour.
    const uint32_t stride = uint32_t(((depth * w + 31) / 32) * 4);
    const uint32_t imageBytes = stride * uint32_t(h);
    std::string out;
    out.reserve(54 + imageBytes);
    out += "BM";
    Put32(out, 54 + imageBytes);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, uint32_t(w));
    Put32(out, uint32_t(h));
    Put16(out, 1);
    Put16(out, uint16_t(depth));
    // Six zero fields complete the 40-byte information header; the first of them means
    // uncompressed.
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::size_t written = 0;
        for (int x = 0; x < w; ++x) {
            out.push_back(char(qBlue(line[x])));
            out.push_back(char(qGreen(line[x])));
            out.push_back(char(qRed(line[x])));
            written += 3;
            if (depth == 32) {
                out.push_back(char(0));
                ++written;
            }
        }
        for (; written < stride; ++written) out.push_back(char(0));
    }
    return out;
}

bool SaveBitmapFile(const QImage& image, const std::wstring& path, std::wstring* error) {
    return platform::ReplaceFileContents(platform::WideToPath(path),
                                         EncodeBitmapFile(image, DisplayBitmapDepth()), error);
}

}  // namespace Orvane3
