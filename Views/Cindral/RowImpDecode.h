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

#include <memory>
#include <vector>

#include "Views/Cindral/RowImp.h"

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
    std::unique_ptr<CXMLDocument> sheet;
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
    const CategoryRecord& Record(uint32_t number) const {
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
