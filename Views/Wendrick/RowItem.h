// The rows of the signal tree: a tree node (name, children, height, expanded and selected
// state) that is also the list of the row's painters.  Rows own their children, never their
// painters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Views/Wendrick/IRowItem.h"
#include "common/xml/XMLDocument.h"

namespace Orvane3 {

class CTreeItem {
public:
    static constexpr int kMinHeight = 20;
    static constexpr int kMaxHeight = 1000;
    enum Flags : uint32_t { EXPANDED = 1, SELECTED = 2 };

    explicit CTreeItem(std::wstring name = {}) : name_(std::move(name)) {}
    virtual ~CTreeItem();
    CTreeItem(const CTreeItem&) = delete;
    CTreeItem& operator=(const CTreeItem&) = delete;

    CTreeItem* parent = nullptr;
    std::vector<CTreeItem*> children;  // owned
    int height = 35;
    int indent = 10;
    uint32_t flags = 0;
    int image = -1;
    int displayIndex = 0;

    bool expanded() const { return (flags & EXPANDED) != 0; }
    bool selected() const { return (flags & SELECTED) != 0; }
    void SetExpanded(bool on) { flags = on ? flags | EXPANDED : flags & ~EXPANDED; }
    void SetSelected(bool on) { flags = on ? flags | SELECTED : flags & ~SELECTED; }
    void SetHeight(int h) {
        height = h < kMinHeight ? kMinHeight : h > kMaxHeight ? kMaxHeight : h;
    }
    // Shown only when every ancestor is expanded.
    bool IsShown() const;
    // The name; an empty name takes the caption first.
    const std::wstring& Text();

protected:
    std::wstring name_;
    std::wstring caption_;
};

class CRowItem final : public CTreeItem, public IRowItem {
public:
    CRowItem();
    ~CRowItem() override;

    uint32_t itemData = 0;
    uint32_t itemFlags = 0x10000;

    // --- IRowItem ---------------------------------------------------------------------------
    void Destroy() override;
    int AddImp(IRowItemImp* imp) override;
    int RemoveImp(IRowItemImp* imp) override;
    void RemoveAllImps() override { imps_.clear(); }
    int GetImpCount() override { return int(imps_.size()); }
    IRowItemImp* GetImp(unsigned index) override {
        return index < imps_.size() ? imps_[index] : nullptr;
    }
    std::wstring& SetCaption(const std::wstring& caption) override;
    std::wstring& GetCaption(std::wstring& out) override;
    void ClearItemData(uint32_t) override { itemData = 0; }
    uint32_t GetItemData() override { return itemData; }
    void SetItemFlags(uint32_t value) override { itemFlags = value; }
    uint32_t GetItemFlags() override { return itemFlags; }

    // --- what the frame asks of the painters ------------------------------------------------
    IRowItemImp* FirstImp() const { return imps_.empty() ? nullptr : imps_.front(); }
    void NotifyImps(ICanvas* canvas, int left, int top, int right, int bottom);
    void DrawImps(ICanvas* canvas, int left, int top, int right, int bottom, double begin,
                  double end, double divisor);
    // Every painter's tooltip for the time, each followed by "\r\n".
    void GetToolTips(double time, double divisor, std::wstring& out);
    // The first painter's menu of a kind into the menu document; false without one.
    bool LoadMenu(std::wstring& text, int kind);
    void RunMenuCommand(const std::wstring& itemText);
    // With b == 0 the row's general sheet (plus the painter's own part); otherwise the first
    // painter's sheet for the time (a, b).  Always true.
    bool GetProperties(double a, double b, std::wstring& out);
    bool SetProperty(const std::wstring& path, const std::wstring& value);

private:
    std::vector<IRowItemImp*> imps_;
    CXMLDocument menu_{L"MENU"};
    CXMLDocument property_{L"PROPERTY"};
    int sheetOwner_ = 0;
};

// The text of the row sheet template ("BUS_INFO").
std::wstring RowSheetTemplate();

}  // namespace Orvane3
