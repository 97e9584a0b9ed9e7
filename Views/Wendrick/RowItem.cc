#include "Views/Wendrick/RowItem.h"

#include <algorithm>

#include "common/Resource.h"
#include "common/xml/XmlValue.h"

namespace Orvane3 {

namespace {

constexpr uint16_t kRowSheetResource = 4027;

ORVANE_HTML_RESOURCE(kRowSheetResource,
                     R"(<?xml version="1.0"  encoding="GB2312" ?>
<PROPERTYS NAME="BUS_INFO" CTYPE="category" VALUE="1" CAPTION="总线设置">
<PROPERTY NAME="BaseInfo" CTYPE="category" VALUE="1" CAPTION="基本信息">
<SETUP NAME="BUS_NAME" CTYPE="EDIT" VALUE="" TIP="请输入该总线名称" CAPTION="总线名称"/>
<SETUP NAME="BUS_WIDTH" CTYPE="SPIN" MIN="20" MAX="300" VALUE="35像素" STEP="1" UNIT="像素" TIP="请设置总线纵轴显示高度。" CAPTION="显示高度"/>
</PROPERTY>
</PROPERTYS>)");

}  // namespace

std::wstring RowSheetTemplate() {
    return LoadHtmlResource(kRowSheetResource);
}

CTreeItem::~CTreeItem() {
    for (CTreeItem* child : children) delete child;
}

bool CTreeItem::IsShown() const {
    for (const CTreeItem* p = parent; p != nullptr; p = p->parent) {
        if (!p->expanded()) return false;
    }
    return true;
}

const std::wstring& CTreeItem::Text() {
    if (name_.empty()) name_ = caption_;
    return name_;
}

CRowItem::CRowItem() = default;
CRowItem::~CRowItem() = default;

void CRowItem::Destroy() {
    imps_.clear();
    // The children are the tree's to remove; detach them so they outlive this row object.
    children.clear();
    delete this;
}

int CRowItem::AddImp(IRowItemImp* imp) {
    if (imp == nullptr || std::find(imps_.begin(), imps_.end(), imp) != imps_.end()) return 0;
    imps_.push_back(imp);
    return 1;
}

int CRowItem::RemoveImp(IRowItemImp* imp) {
    const auto it = std::find(imps_.begin(), imps_.end(), imp);
    if (it == imps_.end()) return 0;
    imps_.erase(it);
    return 1;
}

std::wstring& CRowItem::SetCaption(const std::wstring& caption) {
    if (name_.empty() || name_ == caption_) name_ = caption;
    caption_ = caption;
    return caption_;
}

std::wstring& CRowItem::GetCaption(std::wstring& out) {
    out = Text();
    return out;
}

void CRowItem::NotifyImps(ICanvas* canvas, int left, int top, int right, int bottom) {
    for (IRowItemImp* imp : imps_) imp->Notify(canvas, left, top, right, bottom);
}

void CRowItem::DrawImps(ICanvas* canvas, int left, int top, int right, int bottom, double begin,
                        double end, double divisor) {
    for (IRowItemImp* imp : imps_) imp->Draw(canvas, left, top, right, bottom, begin, end, divisor);
}

void CRowItem::GetToolTips(double time, double divisor, std::wstring& out) {
    out.clear();
    for (IRowItemImp* imp : imps_) {
        std::wstring text;
        GetCaption(text);
        if (imp->GetToolTip(time, divisor, text) && !text.empty()) out += text + L"\r\n";
    }
}

bool CRowItem::LoadMenu(std::wstring& text, int kind) {
    IRowItemImp* imp = FirstImp();
    if (imp == nullptr) return false;
    text.clear();
    if (!imp->GetText(text, kind) || text.empty()) return false;
    return menu_.LoadXml(text) != FALSE;
}

void CRowItem::RunMenuCommand(const std::wstring& itemText) {
    if (IRowItemImp* imp = FirstImp()) imp->OnMenuCommand(itemText.c_str());
}

bool CRowItem::GetProperties(double a, double b, std::wstring& out) {
    IRowItemImp* imp = FirstImp();
    if (b == 0) {
        property_.Clear();
        property_.LoadXml(RowSheetTemplate());
        const XmlNodeId name = property_.FindByNameAttr(L"BUS_NAME");
        const XmlNodeId width = property_.FindByNameAttr(L"BUS_WIDTH");
        property_.SetAttribute(name, L"VALUE", Text());
        const uint32_t h = uint32_t(height);
        property_.SetValue<XMLVALUE::UINT32>(width, L"VALUE", &h);
        sheetOwner_ = 0;
        if (imp != nullptr) {
            std::wstring own;
            if (imp->GetProperty(0, 0, own) && !own.empty()) property_.AppendXml(own, 0);
        }
    } else {
        // A painter with no sheet for the clicked sample (a channel or bus row, a decoded
        // row's idle stretch) gives no sheet at all: the caller then shows the view's sheet
        // rather than the row's previous one.
        std::wstring own;
        if (imp == nullptr || !imp->GetProperty(a, b, own) || own.empty()) {
            out.clear();
            return false;
        }
        sheetOwner_ = 1;
        property_.LoadXml(own);
    }
    property_.GetXml(out);
    return true;
}

bool CRowItem::SetProperty(const std::wstring& path, const std::wstring& value) {
    const XmlNodeId node = property_.FindByPath(path);
    if (node == 0 || node == kInvalidXmlNodeId) return false;
    std::wstring name;
    property_.GetAttribute(node, L"NAME", name);
    const XmlNodeId base = property_.FindByNameAttr(L"BaseInfo");
    const bool inBase =
        base != 0 && base != kInvalidXmlNodeId && (node & 0xFF) == (base & 0xFF) && node != base;
    if (sheetOwner_ == 0 && inBase) {
        property_.SetAttribute(node, L"VALUE", value);
        // The general sheet renames and resizes the row itself: an accepted edit that changed
        // nothing on screen would only mislead.
        if (name == L"BUS_NAME") {
            // An empty name shows the caption again (and follows it from then on).
            name_ = value;
            if (name_.empty()) name_ = caption_;
        } else if (name == L"BUS_WIDTH") {
            uint32_t h = 0;
            ParseTypedValue<XMLVALUE::UINT32>(value, &h);
            const uint32_t kept = std::clamp<uint32_t>(h, kMinHeight, kMaxHeight);
            SetHeight(int(kept));
            if (kept != h) {
                property_.SetValue<XMLVALUE::UINT32>(node, L"VALUE", &kept);
                return false;
            }
        }
        return true;
    }
    IRowItemImp* imp = FirstImp();
    return imp != nullptr && imp->SetProperty(name.c_str(), value.c_str());
}

}  // namespace Orvane3
