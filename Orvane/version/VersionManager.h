// The module version list: the system's modules with their file versions and descriptions,
// grouped by kind, shown in a list view opened through the main frame.  The catalogue of
// modules (template 180) names files and folders below the program folder; folders marked
// AUTO list every library found in them.  Each module's version is read from its file
// without loading it (CModuleVersion).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/IPallix.h"

namespace Orvane3 {

class IMainFrameHost;
class IView;

constexpr uint16_t kVersionCatalogueResource = 180;
constexpr uint16_t kVersionListConfigResource = 181;
// The list view plug-in that answers "IOVListManager".
constexpr const wchar_t* kListViewGuid = L"{4517fc0e-2862-4150-8193-99a9d2e463e2}";

class CVersionManager final : public IPallixCallBack {
public:
    CVersionManager();
    ~CVersionManager();

    // Opens the list view through the main frame and binds to its list; FALSE when there is
    // no host, no list view or the view has no list.
    BOOL Init(IMainFrameHost* host);
    // Binds to a list directly (Init does this with the view's list).
    BOOL Attach(IPallixManager* list);
    // Closes the view (the project closes it with itself).
    void Close();
    IView* view() const { return view_; }

    // The catalogue and the folder its paths start from (default: template 180 and the
    // program folder).
    void SetCatalogue(std::wstring text) { catalogue_ = std::move(text); }
    void SetBaseFolder(std::filesystem::path folder) { base_ = std::move(folder); }

    // IPallixCallBack.
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;
    void OnCellChanged(int32_t, const wchar_t*, const wchar_t*) override {}
    void OnDeleteItems(const std::vector<int32_t>&) override {}
    void OnGetMenu(const wchar_t*, std::wstring*) override {}
    int OnInvoke(const wchar_t* event, intptr_t item, intptr_t param) override;

    struct Group {
        std::wstring name;
        std::wstring rows;  // LISTITEM elements
        std::vector<Group> groups;
    };
    const std::vector<Group>& groups() const { return groups_; }

private:
    void Build();
    void ShowRows();
    void AddElement(const void* element, Group& parent);
    void Scan(const std::filesystem::path& folder, Group& group, bool subFoldersOnly);
    void AddRow(const std::filesystem::path& file, const std::wstring& caption, Group& group);

    IMainFrameHost* host_ = nullptr;
    IView* view_ = nullptr;
    IPallixManager* list_ = nullptr;
    std::wstring catalogue_;
    std::filesystem::path base_;
    std::vector<Group> groups_;
    size_t group_ = 1;  // 1-based, as the list's choices
    size_t subGroup_ = 1;
    bool built_ = false;
};

}  // namespace Orvane3
