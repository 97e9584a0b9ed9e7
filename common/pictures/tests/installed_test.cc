// The pictures of the installed tree, as the program reaches them: every entry of the
// catalogue has its icon file, and every module and view made by its installed library hands
// over the pictures its description names, at their sizes, with a strip that holds every
// image its templates and ribbon point at.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/IDevice.h"
#include "common/IView.h"
#include "common/MainFrameHost.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "platform/folders.h"
#include "platform/guid.h"
#include "platform/loader.h"
#include "platform/number.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"

namespace Orvane3 {
namespace {

namespace fs = std::filesystem;
const fs::path kBin = ORVANE_BIN_DIR;

std::string U(const std::wstring& text) { return platform::WideToUtf8(text); }

// The sizes the libraries' descriptions give: the picture, and the strip as a number of
// square images as high as the strip.
struct Expected {
    QSize picture;
    int images;  // 0: no strip
    int side;
};

int Images(const QImage& strip) { return strip.height() > 0 ? strip.width() / strip.height() : 0; }

// Every LOGO of the medals, tool buttons and menu items of a type template (the canvas shows
// image LOGO - 1 of the strip).
std::vector<int> TemplateLogos(const std::wstring& text) {
    std::vector<int> logos;
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(text)) return logos;
    for (xmlNode* node : doc.SelectNodes(L"//MEDAL | //MODLE | //MENUE/ITEM | //MENU/ITEM")) {
        std::wstring logo;
        int64_t value = 0;
        if (GetAttributeText(node, L"LOGO", logo) && platform::ParseInt64Exact(logo, value))
            logos.push_back(static_cast<int>(value));
    }
    return logos;
}

// Every Icon of a view's ribbon.
std::vector<int> RibbonIcons(const wchar_t* ribbon) {
    std::vector<int> icons;
    CXMLDOMDocumentHelpPtr doc;
    if (ribbon == nullptr || !doc.LoadXmlTextToDocument(ribbon)) return icons;
    for (xmlNode* node : doc.SelectNodes(L"//Control[@Icon]")) {
        std::wstring icon;
        int64_t value = 0;
        if (GetAttributeText(node, L"Icon", icon) && platform::ParseInt64Exact(icon, value))
            icons.push_back(static_cast<int>(value));
    }
    return icons;
}

// A view library of the installed tree, made and released as the main program's scan does.
struct ViewLibrary {
    fs::path file;
    platform::Library library;
    IView* view = nullptr;
};

std::vector<ViewLibrary> InstalledViews() {
    std::vector<ViewLibrary> views;
    for (const auto& entry : fs::directory_iterator(kBin / "Views")) {
        if (entry.path().extension() != ".so") continue;
        ViewLibrary v{entry.path(), platform::LoadLibrary(entry.path().wstring())};
        auto create = v.library.GetExportAs<CreateViewFunc>(kCreateViewExport);
        if (!create) continue;  // a frame or painter library, no view
        v.view = create();
        if (v.view) views.push_back(std::move(v));
    }
    return views;
}

class InstalledPictures : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        platform::SetProgramDir(kBin);
        ASSERT_TRUE(catalogue.LoadFile(platform::PathToWide(kBin / "DevList.xml")));
        catalogue.GetElementIds(L"ITEM", items);
        ASSERT_FALSE(items.empty());
    }
    std::wstring Attribute(XmlNodeId item, const wchar_t* name) {
        std::wstring text;
        catalogue.GetAttribute(item, name, text);
        return text;
    }
    CXMLDocument catalogue{L"DEVLIST"};
    std::vector<XmlNodeId> items;
};

TEST_F(InstalledPictures, EveryCatalogueEntryHasItsThirtyTwoPixelIcon) {
    for (XmlNodeId item : items) {
        SCOPED_TRACE(U(Attribute(item, L"CAPTION")));
        const std::wstring icon = Attribute(item, L"ICON");
        ASSERT_FALSE(icon.empty());
        const QImage image(QString::fromStdString(platform::ResolveProgramFile(icon).string()));
        ASSERT_FALSE(image.isNull()) << U(icon);
        EXPECT_EQ(image.size(), QSize(32, 32));
        EXPECT_TRUE(image.hasAlphaChannel());
    }
}

TEST_F(InstalledPictures, EveryCatalogueModuleHandsOverItsPictureAndStrip) {
    // By library, and for the decoder host by the decoder it hosts.
    const std::map<std::wstring, Expected> expected = {
        {L"Thessen", {{64, 64}, 14, 32}},     {L"Ulvar", {{64, 64}, 1, 32}},
        {L"Rundel", {{128, 128}, 2, 32}},     {L"Haldor", {{64, 64}, 4, 32}},
        {L"Nimrel", {{64, 64}, 5, 32}},
    };
    std::map<HBITMAP, std::wstring> decoderPictures;
    std::set<std::wstring> seen;
    for (XmlNodeId item : items) {
        const std::wstring path = Attribute(item, L"PATH");
        SCOPED_TRACE(U(Attribute(item, L"CAPTION")) + " " + U(path));
        if (Attribute(item, L"TYPE") == L"VIEW") continue;  // below
        const std::wstring name = platform::PathToWide(
            platform::ResolveProgramFile(path).stem());
        ASSERT_TRUE(expected.count(name)) << "a module this test does not know";
        seen.insert(name);
        platform::Library library =
            platform::LoadPluginLibrary(path, {L"Devices", L"DataProcess", L"Plug"});
        ASSERT_TRUE(library) << U(platform::LastLoadError());
        auto create = library.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
        ASSERT_TRUE(create);
        std::wstring text;
        ASSERT_TRUE(catalogue.GetXml(text, item));
        IDevice* device = create(text.c_str());
        ASSERT_NE(device, nullptr);
        DeviceTypeInfo info;
        ASSERT_TRUE(device->GetTypeInfo(&info));
        const Expected& e = expected.at(name);
        ASSERT_NE(info.picture, nullptr);
        EXPECT_EQ(info.picture->size(), e.picture);
        ASSERT_NE(info.pictureStrip, nullptr);
        EXPECT_EQ(info.pictureStrip->height(), e.side);
        EXPECT_EQ(Images(*info.pictureStrip), e.images);
        for (int logo : TemplateLogos(info.setupTemplate))
            EXPECT_LT(logo - 1, Images(*info.pictureStrip)) << "LOGO " << logo << " is drawn";
        if (name == L"Nimrel") {
            // Each decoder brings its own picture, in place of the host's.
            EXPECT_TRUE(decoderPictures.emplace(info.picture, path).second)
                << "the same picture as " << U(decoderPictures[info.picture]);
        }
        device->Release();
    }
    EXPECT_EQ(seen.size(), expected.size()) << "every module library has an entry";
    EXPECT_EQ(decoderPictures.size(), 4u);
}

TEST_F(InstalledPictures, EveryViewHandsOverTheImagesItsDescriptionNames) {
    // By view type: the view image and the command image strip (32-pixel squares).
    struct ViewPictures {
        QSize icon;  // empty: none
        int images;  // 0: no strip
    };
    const std::map<std::wstring, ViewPictures> expected = {
        {L"{23988962-EA96-4161-B607-175690FA4086}", {{64, 64}, 15}},  // waveform
        {L"{71ED63C0-0E6A-4FDE-8AE6-DB5B2368CF66}", {{64, 64}, 12}},  // configuration
        {L"{365DC731-6745-43CA-A975-D7BD073F566C}", {{64, 64}, 12}},  // flow-chart trigger
        {L"{8C05020D-F295-4BD1-AA21-640BA74C7DD0}", {{32, 32}, 5}},   // bus assignment
        {L"{0EA5DB14-B320-4FA5-B39F-C53A70963555}", {{48, 48}, 0}},   // properties
        {L"{CF3A1C00-9264-44B4-ACB0-5E71632195B3}", {{}, 0}},         // virtual list
        {L"{26A954D1-996B-466F-8F4F-C3A2AE609355}", {{}, 0}},         // trigger management
        {L"{B7959028-B915-4725-9F0B-0763BF0B0583}", {{}, 0}},         // layout
        {L"{67AD4097-DCE5-4D94-82FA-3309B44F053A}", {{}, 0}},         // DuiLib layout
        {L"{3440AC95-AB2E-489D-B0E2-A39C22C019AD}", {{}, 0}},         // find setup
    };
    std::set<std::wstring> seen;
    std::vector<std::wstring> catalogueViews;
    for (XmlNodeId item : items)
        if (Attribute(item, L"TYPE") == L"VIEW") catalogueViews.push_back(Attribute(item, L"GUID"));
    for (ViewLibrary& v : InstalledViews()) {
        SCOPED_TRACE(v.file.filename().string());
        ViewInfo info;
        ASSERT_TRUE(v.view->GetInfo(&info));
        std::wstring guid = platform::FormatGuid(info.guid);
        for (wchar_t& c : guid) c = static_cast<wchar_t>(towupper(c));
        auto known = expected.find(guid);
        if (known != expected.end()) {
            seen.insert(guid);
            const ViewPictures& e = known->second;
            if (e.icon.isEmpty()) {
                EXPECT_EQ(info.icon, nullptr);
            } else {
                ASSERT_NE(info.icon, nullptr);
                EXPECT_EQ(info.icon->size(), e.icon);
            }
            if (e.images == 0) {
                EXPECT_EQ(info.commandIcons, nullptr);
            } else {
                ASSERT_NE(info.commandIcons, nullptr);
                EXPECT_EQ(info.commandIcons->height(), 32);
                EXPECT_EQ(Images(*info.commandIcons), e.images);
            }
        }
        if (info.commandBarXml != nullptr && *info.commandBarXml != 0) {
            // The ribbon's tab as the main frame merges it.
            CXMLDOMDocumentHelpPtr ribbon;
            ASSERT_TRUE(ribbon.LoadXmlTextToDocument(info.commandBarXml));
            EXPECT_NE(ribbon.SelectSingleNode(
                          L"//CommandBar[@Class='CXTPRibbonBar']/Tabs/Tab/Groups/Group/Controls/Control"),
                      nullptr);
        }
        for (int icon : RibbonIcons(info.commandBarXml)) {
            ASSERT_NE(info.commandIcons, nullptr) << "a ribbon with images names a strip";
            EXPECT_LT(icon, Images(*info.commandIcons)) << "Icon " << icon << " is drawn";
        }
        // A view of the catalogue is also a module: its node's box shows the view image.
        for (std::wstring& wanted : catalogueViews) {
            for (wchar_t& c : wanted) c = static_cast<wchar_t>(towupper(c));
            if (wanted != guid) continue;
            const wchar_t* name = kDeviceInterfaceName;
            void* device = nullptr;
            v.view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                            reinterpret_cast<LPARAM>(&device));
            ASSERT_NE(device, nullptr);
            DeviceTypeInfo type;
            ASSERT_TRUE(static_cast<IDevice*>(device)->GetTypeInfo(&type));
            ASSERT_NE(type.picture, nullptr);
            EXPECT_EQ(type.picture->size(), QSize(64, 64));
            wanted.clear();
        }
        v.view->Release();
    }
    EXPECT_EQ(seen.size(), expected.size()) << "every view type named above is installed";
    for (const std::wstring& left : catalogueViews)
        EXPECT_TRUE(left.empty()) << "no installed view for the catalogue's " << U(left);
}

}  // namespace
}  // namespace Orvane3

namespace Orvane3 {
namespace {

// The analyzer's picture is the bitmap file its item names as DEVICELOGO, when that reads;
// otherwise its own.
TEST_F(InstalledPictures, AnAnalyzerItemsLogoTakesThePlaceOfItsPicture) {
    platform::Library library =
        platform::LoadPluginLibrary(L"Devices\\Logic\\Thessen.dll", {L"Devices"});
    ASSERT_TRUE(library) << U(platform::LastLoadError());
    auto create = library.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
    ASSERT_TRUE(create);
    auto picture = [&](const wchar_t* item) {
        IDevice* device = create(item);
        EXPECT_NE(device, nullptr);
        DeviceTypeInfo info;
        EXPECT_TRUE(device && device->GetTypeInfo(&info));
        QImage image = info.picture ? info.picture->copy() : QImage();
        if (device) device->Release();
        return image;
    };
    const QImage own = picture(L"<ITEM NAME=\"100001\"/>");
    ASSERT_EQ(own.size(), QSize(64, 64));
    const QImage logo = picture(
        L"<ITEM NAME=\"100001\" DEVICELOGO=\"res\\DevIcon\\waveform.bmp\" "
        L"DEVICEPATH=\"Devices\\Logic\\Missing\\Missing.dll\"/>");
    const QImage file(QString::fromStdString((kBin / "res/DevIcon/waveform.bmp").string()));
    EXPECT_EQ(logo.convertToFormat(QImage::Format_ARGB32),
              file.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(picture(L"<ITEM NAME=\"100001\" DEVICELOGO=\"res\\DevIcon\\missing.bmp\"/>"), own);
}

}  // namespace
}  // namespace Orvane3
