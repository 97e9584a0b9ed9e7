// The picture table as the libraries reach it: every picture is drawn, at its size, from art
// that exists; lookups are by library and number; bitmap files of the installed tree are read
// with their alpha channel.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/pictures/PictureTable.h"
#include "common/pictures/Pictures.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

using pictures::PictureSpec;
using pictures::PictureTable;

std::vector<std::string> Cells(const PictureSpec& spec) {
    std::vector<std::string> cells;
    std::istringstream in(spec.art);
    for (std::string w; in >> w;) cells.push_back(w);
    return cells;
}

// The share of pixels of one image that are not fully transparent.
double Coverage(const QImage& image, const QRect& cell) {
    int seen = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) seen += qAlpha(image.pixel(x, y)) > 0;
    return double(seen) / (cell.width() * cell.height());
}

std::string Name(const PictureSpec& spec) {
    return spec.file ? spec.file : std::string(spec.owner) + " " + std::to_string(spec.id);
}

class Pictures : public ::testing::Test {
protected:
    void SetUp() override { platform::SetProgramDir(ORVANE_BIN_DIR); }
};

TEST_F(Pictures, EveryPictureIsDrawnAtItsSizeWithEveryImageFilled) {
    std::set<std::pair<std::string, int>> seen;
    for (const PictureSpec& spec : PictureTable()) {
        SCOPED_TRACE(Name(spec));
        const std::vector<std::string> cells = Cells(spec);
        ASSERT_FALSE(cells.empty());
        HBITMAP picture = spec.file ? LoadPictureFile(platform::Utf8ToWide(spec.file))
                                    : LoadPicture(spec.owner, spec.id);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width(), spec.width * int(cells.size()));
        EXPECT_EQ(picture->height(), spec.height);
        EXPECT_TRUE(picture->hasAlphaChannel());
        for (size_t i = 0; i < cells.size(); ++i) {
            const QRect cell(int(i) * spec.width, 0, spec.width, spec.height);
            const double coverage = Coverage(*picture, cell);
            if (cells[i] == "blank") {
                EXPECT_EQ(coverage, 0.0) << "image " << i;
            } else {
                // Drawn, and on a clear ground: no image fills its square edge to edge.
                EXPECT_GT(coverage, 0.08) << "image " << i << " (" << cells[i] << ")";
                EXPECT_EQ(qAlpha(picture->pixel(cell.topLeft())), 0) << "image " << i;
            }
        }
        if (!spec.file) {
            EXPECT_TRUE(seen.insert({spec.owner, spec.id}).second) << "named twice";
        }
    }
}

TEST_F(Pictures, ArtAndTableNameTheSameDrawings) {
    std::set<std::string> named;
    for (const PictureSpec& spec : PictureTable())
        for (const std::string& cell : Cells(spec))
            if (cell != "blank") named.insert(cell);
    std::set<std::string> drawn;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ORVANE_SOURCE_DIR) / "common/pictures/art"))
        if (entry.path().extension() == ".svg") drawn.insert(entry.path().stem().string());
    EXPECT_EQ(named, drawn);
}

TEST_F(Pictures, ALibraryFindsOnlyItsOwnNumbers) {
    HBITMAP strip = LoadPicture("Configuration", 2004);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(LoadPicture("Configuration", 2004), strip);  // made once, then shared
    // The same number of another library is another picture, or none.
    EXPECT_NE(LoadPicture("Rundel", 2005), LoadPicture("Configuration", 2005));
    EXPECT_EQ(LoadPicture("Rundel", 2004), nullptr);
    EXPECT_EQ(LoadPicture("Missing", 2004), nullptr);
    EXPECT_EQ(LoadPicture(nullptr, 2004), nullptr);
    EXPECT_EQ(LoadPicture("configuration", 2004), nullptr);
}

TEST_F(Pictures, BitmapFilesAreReadBelowTheProgramFolder) {
    HBITMAP ovd = LoadPictureFile(L"res\\FileIcon\\ovd.bmp");
    ASSERT_NE(ovd, nullptr);
    EXPECT_EQ(ovd->size(), QSize(64, 64));
    EXPECT_EQ(LoadPictureFile(L"res\\FileIcon\\ovd.bmp"), ovd);
    EXPECT_EQ(qAlpha(ovd->pixel(0, 0)), 0);  // the ground stays clear
    EXPECT_EQ(qAlpha(ovd->pixel(32, 32)), 255);
    EXPECT_EQ(LoadPictureFile(L"res\\FileIcon\\missing.bmp"), nullptr);
    EXPECT_EQ(LoadPictureFile(L"DevList.xml"), nullptr);  // not a picture
    EXPECT_EQ(LoadPictureFile(L""), nullptr);
}

TEST_F(Pictures, ThreadsAskingAtOnceShareOnePicture) {
    std::vector<HBITMAP> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&got, i] { got[i] = LoadPicture("Lessivo", 12004); });
    for (auto& t : threads) t.join();
    ASSERT_NE(got[0], nullptr);
    for (HBITMAP p : got) EXPECT_EQ(p, got[0]);
}

}  // namespace
}  // namespace Orvane3
