// A device manager over the installed catalogue: the items of the given types from
// "DevList.xml" beside the programs, each made by its installed module library, as the
// program's device manager makes them, without the rest of the catalogue.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/IDevice.h"
#include "common/IOVDeviceManager.h"
#include "common/xml/XMLDocument.h"
#include "platform/loader.h"
#include "platform/number.h"
#include "platform/text.h"

namespace Orvane3 {

class InstalledCatalogue final : public IOVDeviceManager {
public:
    struct Module {
        uint32_t type;
        const wchar_t* library;  // e.g. L"Devices\\Logic\\Thessen.dll"
        const wchar_t* folder;   // the plug-in folder it must lie in, e.g. L"Devices"
        const wchar_t* name;     // the node's name
    };

    explicit InstalledCatalogue(std::vector<Module> modules) {
        CXMLDocument list(L"DEVLIST");
        EXPECT_TRUE(list.LoadFile(platform::PathToWide(
            std::filesystem::path(ORVANE_BIN_DIR) / "DevList.xml")));
        for (const Module& m : modules) {
            Entry e{m, {}, platform::LoadPluginLibrary(m.library, {m.folder})};
            EXPECT_TRUE(e.library) << platform::WideToUtf8(platform::LastLoadError());
            EXPECT_TRUE(list.GetXml(e.item, list.FindByPath(L"//ITEM[@NAME=\"" +
                                                            platform::FormatUInt(m.type) + L"\"]")))
                << "the installed catalogue lists " << m.type;
            entries_.push_back(std::move(e));
        }
    }
    BOOL GetDeviceList(std::wstring& text) override {
        text = L"<DEVLIST>";
        for (const Entry& e : entries_) text += e.item;
        text += L"</DEVLIST>";
        return TRUE;
    }
    BOOL Refresh(uint32_t, std::wstring&) override { return FALSE; }
    BOOL CreateDevice(uint32_t type, uint32_t, std::wstring& name, IDevice** device,
                      IView** view) override {
        *device = nullptr;
        *view = nullptr;
        for (Entry& e : entries_) {
            if (e.module.type != type) continue;
            auto create = e.library.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
            if (!create) return FALSE;
            *device = create(e.item.c_str());
            name = e.module.name;
            return *device ? TRUE : FALSE;
        }
        return FALSE;
    }

private:
    struct Entry {
        Module module;
        std::wstring item;
        platform::Library library;
    };
    std::vector<Entry> entries_;
};

}  // namespace Orvane3
