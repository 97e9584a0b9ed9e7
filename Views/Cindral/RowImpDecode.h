// The row painter of a decoder's output (DATATYPE "DECODE"), read through the decoded-data
// index: packets as filled shapes in their category's colour, their fields with names and
// values where there is room, idle lines between packets, the decoder's input buses as child
// rows and one property category per packet or field kind.
//
// Run queries pass a 32-bit selector in place of the mask: 256 asks for packets, 0 for
// fields; the index writes the category number of the run it found back into it.  A category
// number is a position in the categories (the idle record first, then the decoder's kinds in
// ID order).
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "Views/Cindral/RowImp.h"
#include "common/IAliasChart.h"

namespace Orvane3::cindral {

enum DecodeKind : uint32_t {
    kIdle = 0,
    kPacketHead,  // "P_H"
    kData,
    kCommand,
    kName,
    kNameReserved,  // "N_R"
    kNameCommand,   // "N_C"
    kNameData,      // "N_D"
    kPacketName,    // "P_N"
    kPacketData,    // "P_D"
    kOtherKind,
};

struct CategoryRecord {
    uint32_t id = 0;
    std::wstring name, tip;
    uint32_t kind = kOtherKind;
    uint32_t width = 0;
    std::wstring caption;
    COLORREF color = 0;
    COLORREF textColor = 0x00FFFF;
    uint32_t textFormat = 0;
    uint32_t showPackets = 1;
    // 显示模式: 0 the fields' shapes and texts, 1 a chart of the values, 2 the names and
    // colours of an alias table of the alias node (the table named by aliasName).
    uint32_t display = 0;
    std::wstring aliasName;
    uint32_t aliasId = 0;  // the table subscribed, 0 when none
    // Where the alias node puts the table: on the heap, so that it stays put while the
    // records move.
    std::unique_ptr<IAliasChart*> alias = std::make_unique<IAliasChart*>(nullptr);
    std::unique_ptr<CXMLDocument> sheet;

    IAliasChart* Alias() const { return display == 2 && alias ? *alias : nullptr; }
    // A category of packets (queried with the packet selector) rather than of fields.
    bool IsPacket() const {
        return kind == kPacketHead || kind == kPacketName || kind == kPacketData;
    }
    // A category whose runs carry a number that a chart or an alias table can show.
    bool HasValues() const { return kind == kData || kind == kNameData || kind == kPacketData; }
};

class CRowImpDecode final : public CRowImpBase {
public:
    CRowImpDecode(IBasicDataManager* source, ImpCallBack* callback);

    BOOL Init(IDataManagerFactory* factory) override;
    BOOL Reload() override;
    BOOL OnDataUpdate(int64_t position) override;
    void Destroy() override;
    BOOL GetText(std::wstring& text, int kind) override;
    void OnMenuCommand(const wchar_t* itemText) override;
    BOOL GetProperty(double time, double divisor, std::wstring& text) override;
    BOOL SetProperty(const wchar_t* name, const wchar_t* value) override;
    BOOL GetToolTip(double time, double divisor, std::wstring& text) override;
    BOOL GetNextEdge(double divisor, double& time) override;
    BOOL GetPrevEdge(double divisor, double& time) override;
    void Draw(ICanvas* canvas, int left, int top, int right, int bottom, double begin, double end,
              double divisor) override;

    const std::vector<CategoryRecord>& Categories() const { return categories_; }
    // The child sources held open (data ids).
    std::vector<uint32_t> ChildSources() const;

    // The text of a field of the record with the value, fitted into the width (nothing when
    // neither part fits).
    std::wstring FieldText(ICanvas& canvas, const CategoryRecord& record, uint64_t value,
                           int width);

private:
    ~CRowImpDecode() override = default;
    bool ReadDecodeInfo();
    void BuildCategories(const xmlNode* code);
    void BuildSheet(CategoryRecord& record);
    std::wstring LookUp(const CategoryRecord& record, uint64_t value);
    // The alias node's tables (name -> id), asked for every sheet and mode change.
    std::map<std::wstring, uint32_t> AliasTables();
    // Makes the record's alias subscription match its mode and name.
    void BindAlias(CategoryRecord& record);
    void ReleaseAlias(CategoryRecord& record);
    // The chart of one category's values across the band.
    void DrawChart(ICanvas& c, const CategoryRecord& r, uint32_t number, int left, int top,
                   int right, int bottom, int64_t s0, int64_t s1, double perColumn,
                   const DrawGuard::Scope& scope);
    const CategoryRecord& Record(uint32_t number) const {
        return number < categories_.size() ? categories_[number] : categories_.front();
    }
    CategoryRecord& MutableRecord(uint32_t number) {
        return number < categories_.size() ? categories_[number] : categories_.front();
    }


    IDataManagerFactory* factory_ = nullptr;
    std::vector<CategoryRecord> categories_;
    struct Child {
        uint32_t id;
        bool used;
    };
    std::vector<Child> children_;
    std::wstring categoryText_;
};

}  // namespace Orvane3::cindral
