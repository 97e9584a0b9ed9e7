// The device setup sheet of a node: the node's own part (its name, the sources of its inputs,
// the names of its renameable outputs) followed by the property sheets its module shows.  The
// main frame's property pane gets it when the user asks for a node's properties; each change
// goes either to the node or to the module sheet it belongs to.
//
// Used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/PropertyAccess.h"
#include "common/xml/XMLDocument.h"

class CBaseDevice;
struct ProjectHost;

// Template ids of the node's own sheet: the sheet, and one renameable output's entry.
inline constexpr uint16_t kSetupSheetTemplate = 142;
inline constexpr uint16_t kSetupOutputTemplate = 145;

class CDeviceSetup final : public Orvane3::IPropertyAccess {
public:
    explicit CDeviceSetup(CBaseDevice* owner) : owner_(owner) {}
    ~CDeviceSetup();
    CDeviceSetup(const CDeviceSetup&) = delete;
    CDeviceSetup& operator=(const CDeviceSetup&) = delete;

    void SetHost(ProjectHost* host) { host_ = host; }

    // The node's own sheet, then every module sheet under the root element, in list order.
    BOOL GetProperties(std::wstring* xml) override;
    // Top-level positions 1 to 3 are the node's own categories, 4 and above the module
    // sheets in list order.
    BOOL SetProperty(const wchar_t* path, const wchar_t* value, std::wstring* error) override;
    void ClearShown() override;

    // Takes the sheet out of the pane when it is shown, empties it and forgets the module
    // sheets.
    void Clear();
    // The module's sheets (borrowed: the module owns them).
    void SetSheets(std::vector<Orvane3::IPropertyAccess*> sheets) { sheets_ = std::move(sheets); }
    void SetShown(bool shown) { shown_ = shown; }
    bool IsShown() const { return shown_; }
    size_t SheetCount() const { return sheets_.size(); }

private:
    CBaseDevice* owner_;
    ProjectHost* host_ = nullptr;
    bool shown_ = false;
    CXMLDocument combined_{L"DEVICESETUP"};
    std::vector<Orvane3::IPropertyAccess*> sheets_;
};

// Replaces, in one pass over the template, every occurrence of each key by its value (values
// are inserted as given and never searched again).
std::wstring FillTemplate(const std::wstring& text,
                          const std::vector<std::pair<std::wstring, std::wstring>>& values);
