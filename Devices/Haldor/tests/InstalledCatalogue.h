// The catalogue of module types for the tests of the stored-data source in a project: the
// module's item of the installed "DevList.xml", its module made from the installed library.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/IDevice.h"
#include "common/IOVDeviceManager.h"
#include "common/xml/XMLDocument.h"
#include "platform/loader.h"
#include "platform/text.h"

namespace haldor_test {

using namespace Orvane3;

constexpr uint32_t kStoredType = 600001;

// The catalogue: the module's item of the installed "DevList.xml".
class InstalledCatalogue final : public IOVDeviceManager {
public:
    InstalledCatalogue() {
        CXMLDocument list(L"DEVLIST");
        EXPECT_TRUE(list.LoadFile(
            platform::PathToWide(std::filesystem::path(ORVANE_BIN_DIR) / "DevList.xml")));
        const XmlNodeId item = list.FindByPath(L"//ITEM[@NAME=\"600001\"]");
        EXPECT_NE(item, 0u) << "the installed catalogue lists the stored-data source";
        list.GetXml(item_, item);
        list.GetAttribute(item, L"PATH", path_);
        library_ = platform::LoadPluginLibrary(path_, {L"Devices"});
        EXPECT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
    }
    BOOL GetDeviceList(std::wstring& text) override {
        text = L"<DEVLIST>" + item_ + L"</DEVLIST>";
        return TRUE;
    }
    BOOL Refresh(uint32_t, std::wstring&) override { return FALSE; }
    BOOL CreateDevice(uint32_t type, uint32_t, std::wstring& name, IDevice** device,
                      IView** view) override {
        *device = nullptr;
        *view = nullptr;
        auto create = library_.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
        if (type != kStoredType || !create) return FALSE;
        *device = create(item_.c_str());
        name = L"数据源";
        return *device ? TRUE : FALSE;
    }

private:
    std::wstring item_, path_;
    platform::Library library_;
};

}  // namespace haldor_test
