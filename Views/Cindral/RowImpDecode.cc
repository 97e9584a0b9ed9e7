/*
 * Draws a decoded data row as packets, their fields and optional value charts, and keeps the
 * category sheets through which the user sets colours, formats, modes and alias tables.
 * ReadDecodeInfo turns the source's XML description into sorted category records, child readers
 * and the sample rate, which the edge, tooltip and drawing code use to turn times into samples.
 * The source then reports runs by category number, and the matching record decides how a run is
 * painted. Settings travel from the sheet through bound fields into the same records, so sheets
 * are built after the records have their final place. Destroy gives back alias subscriptions and
 * child readers before the object deletes itself.
 */
#include "Views/Cindral/RowImpDecode.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3::cindral {
namespace {

// A selector goes into GetValue, NextRun and PrevRun as one of these two and comes back holding a
// category number in its low 32 bits. It therefore has to be set again before each call; a reused
// variable would ask for a category instead of packets or fields.
constexpr uint32_t kPackets = 256;
constexpr uint32_t kFields = 0;

// The result is the index in kOrder, so the order of the list and the kind constants have to
// agree. The first hit wins: a text holding both "NAME" and "DATA" gives 2, because "DATA" comes
// earlier. A text without any of the words gives kOtherKind.
uint32_t KindOf(const std::wstring& dtype) {
    // The first of "IDLE", "P_H", "DATA", "CMD", "NAME", "N_R", "N_C", "N_D", "P_N", "P_D" (in
    // that order) that occurs in the text.
    static const wchar_t* const kOrder[] = {L"IDLE", L"P_H", L"DATA", L"CMD", L"NAME",
                                            L"N_R",  L"N_C", L"N_D",  L"P_N", L"P_D"};
    for (uint32_t k = 0; k < 10; ++k)
        if (dtype.find(kOrder[k]) != std::wstring::npos) return k;
    return kOtherKind;
}

// The order of the SETUP items is fixed by two users: BuildSheet binds them by child number 1 to
// 7, and SetProperty maps its word list to the same numbers. An item inserted or moved here has to
// be moved in both. ITEMID and ITEMNAME are placeholders that BuildSheet fills in.
const wchar_t* kSheetTemplate =
    L"<PROPERTYS NAME=\"SETUP\" CAPTION=\"ITEMNAME\" CTYPE=\"category\" VALUE=\"1\">  <SETUP "
    L"NAME=\"ITEMID_CAPTION\" CTYPE=\"EDIT\" VALUE=\"ITEMNAME\" CAPTION=\"名称\" "
    L"TIP=\"请设置波形颜色\"/>  <SETUP NAME=\"ITEMID_WAVECLR\" CTYPE=\"COLOR\" "
    L"VALUE=\"255;255;255\" CAPTION=\"波形颜色\" TIP=\"请设置波形颜色\"/>  <SETUP "
    L"NAME=\"ITEMID_TEXTCLR\" CTYPE=\"COLOR\" VALUE=\"255;255;0\" CAPTION=\"文本颜色\" "
    L"TIP=\"请设置文本颜色\"/>  <SETUP NAME=\"ITEMID_DISPLAY\" CTYPE=\"ENUM\" VALUE=\"0\" "
    L"OPTIONS=\"默认;图表;别名表\" CAPTION=\"显示模式\" HIDE=\"1\" TIP=\"请选择显示模式\"/>  "
    L"<SETUP "
    L"NAME=\"ITEMID_TEXTDIS\" CTYPE=\"ENUM\" VALUE=\"0\" "
    L"OPTIONS=\"十六进制;二进制;八进制;十进制;字符\" CAPTION=\"文本设置\"  HIDE=\"0\" "
    L"TIP=\"请选择文本设置\"/>  <SETUP NAME=\"ITEMID_HIDEPKT\" CTYPE=\"ENUM\" VALUE=\"0\" "
    L"OPTIONS=\"隐藏;显示\" CAPTION=\"显示模式\" HIDE=\"1\" TIP=\"请选择显示模式\"/>  <SETUP "
    L"NAME=\"ITEMID_ALIASCHART\" CTYPE=\"COMBOX\" VALUE=\"\" OPTIONS=\"\" CAPTION=\"别名表分组\" "
    L"HIDE=\"1\" TIP=\"请选择使用的别名表\"/></PROPERTYS>";

// The messages a decoded row sends the alias node (through the view).
enum : uint32_t { kAliasGetList = 170, kAliasSubscribe = 171, kAliasRelease = 172 };

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again and the loop ends.
void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    for (size_t at = text.find(from); at != std::wstring::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::wstring Attribute(const xmlNode* node, const wchar_t* name) {
    std::wstring text;
    GetAttributeText(node, name, text);
    return text;
}

// The cast keeps the low 32 bits of a larger number.
uint32_t UInt32Of(const std::wstring& text) {
    uint64_t v = 0;
    platform::ParseUInt64(text, v);
    return static_cast<uint32_t>(v);
}

const CanvasFont kFont{L"宋体", 12, 400};

}  // namespace

// The idle category does not come from the description. It is put in front here and
// BuildCategories carries it over on each rebuild, so categories_.front() exists even before a
// description was read, and Draw can rely on it.
CRowImpDecode::CRowImpDecode(IBasicDataManager* source, ImpCallBack* callback)
    : CRowImpBase(source, callback) {
    CategoryRecord idle;
    idle.name = L"IDLE";
    idle.caption = L"空闲";
    idle.kind = kIdle;
    idle.color = 0x00FF00;
    categories_.push_back(std::move(idle));
}

std::vector<uint32_t> CRowImpDecode::ChildSources() const {
    std::vector<uint32_t> ids;
    for (const Child& c : children_) ids.push_back(c.id);
    return ids;
}

// ---- description ---------------------------------------------------------------------------

void CRowImpDecode::BuildSheet(CategoryRecord& record) {
    std::wstring text = kSheetTemplate;
    // The id goes in before the caption: a caption that happens to contain "ITEMID" would
    // otherwise be changed too. For id 3 the items become "3_CAPTION", "3_WAVECLR" and so on, the
    // form SetProperty takes apart.
    ReplaceAll(text, L"ITEMID", platform::FormatUInt(record.id));
    ReplaceAll(text, L"ITEMNAME", EscapeXmlText(record.caption));
    record.sheet = std::make_unique<CXMLDocument>(L"INFO");
    CXMLDocument& sheet = *record.sheet;
    if (!sheet.LoadXml(text)) return;
    // The caption is bound twice, as the title of the sheet and as the value of its first item.
    // The bindings hold addresses of the record's fields, so the record must not move while its
    // sheet lives.
    sheet.BindValue<XMLVALUE::STRING>(0, L"CAPTION", &record.caption);
    sheet.BindValue<XMLVALUE::STRING>(sheet.MakeChildId(0, 1), L"VALUE", &record.caption);
    sheet.BindValue<XMLVALUE::COLOR>(sheet.MakeChildId(0, 2), L"VALUE", &record.color);
    sheet.BindValue<XMLVALUE::COLOR>(sheet.MakeChildId(0, 3), L"VALUE", &record.textColor);
    // 显示模式 is the category's own display mode (bound to the kind it would turn a data
    // field into another kind of field); offered where the runs carry numbers.
    sheet.BindValue<XMLVALUE::UINT32>(sheet.MakeChildId(0, 4), L"VALUE", &record.display);
    sheet.BindValue<XMLVALUE::UINT32>(sheet.MakeChildId(0, 5), L"VALUE", &record.textFormat);
    sheet.BindValue<XMLVALUE::UINT32>(sheet.MakeChildId(0, 6), L"VALUE", &record.showPackets);
    sheet.BindValue<XMLVALUE::STRING>(sheet.MakeChildId(0, 7), L"VALUE", &record.aliasName);
    // SAVE writes the fields into the sheet, replacing the template's defaults by the record's own
    // colours and settings.
    sheet.ExchangeBoundValues(0, XML_EXCHANGE_SAVE);
    if (record.HasValues()) sheet.SetAttribute(sheet.MakeChildId(0, 4), L"HIDE", L"0");
    const uint32_t k = record.kind;
    // These kinds show a caption or a looked-up name, not a formatted number, so the number format
    // item is hidden for them.
    if (k == kCommand || k == kName || k == kNameCommand || k == kPacketName)
        sheet.SetAttribute(sheet.MakeChildId(0, 5), L"HIDE", L"1");
    if (k == kPacketHead || k == kPacketName)
        sheet.SetAttribute(sheet.MakeChildId(0, 6), L"HIDE", L"1");
}

// Replaces all categories except the idle one. Subscriptions are released first, while the old
// records still hold the table ids; after the assignment below those ids are gone. Settings made
// in the old sheets go with the old records, which is why ReadDecodeInfo calls this just for a
// changed description.
void CRowImpDecode::BuildCategories(const xmlNode* code) {
    for (CategoryRecord& r : categories_) ReleaseAlias(r);
    std::vector<CategoryRecord> records;
    records.push_back(std::move(categories_.front()));
    // Any sheet of the idle record would be bound to the place the record has just left.
    records.front().sheet.reset();
    for (const xmlNode* n = code->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        CategoryRecord r;
        r.name = Attribute(n, L"NAME");
        r.caption = Attribute(n, L"CAPTION");
        r.tip = Attribute(n, L"TIP");
        r.id = UInt32Of(Attribute(n, L"ID"));
        r.width = UInt32Of(Attribute(n, L"WIDTH"));
        ParseTypedValue<XMLVALUE::COLOR>(Attribute(n, L"COLOR"), &r.color);
        r.kind = KindOf(Attribute(n, L"DTYPE"));
        records.push_back(std::move(r));
    }
    // Stable, so the idle record, added first, stays ahead of a read record with an equal id. The
    // order matters beyond looks: SetProperty and DrawChart use a category's number as its index
    // in this list.
    std::stable_sort(records.begin(), records.end(),
                     [](const CategoryRecord& a, const CategoryRecord& b) { return a.id < b.id; });
    categories_ = std::move(records);
    // The sheets bind the records' fields: built once the list no longer moves.
    for (size_t i = 1; i < categories_.size(); ++i) BuildSheet(categories_[i]);
}

bool CRowImpDecode::ReadDecodeInfo() {
    std::wstring info;
    CXMLDOMDocumentHelpPtr doc;
    if (!source_ || !source_->GetInfo(&info) || info.empty() || !doc.LoadXmlTextToDocument(info))
        return false;
    const xmlNode* code = doc.SelectSingleNode(L"//CODE");
    if (!code) return false;
    CXMLDOMDocumentHelpPtr codeDoc;
    std::wstring codeText;
    // The CODE element is copied into a document of its own so that it can be written out as text
    // without the rest of the description. A change elsewhere, for example in the sources, then
    // leaves the text equal and the user's category settings alone.
    if (xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(code), codeDoc.get(), 1)) {
        xmlDocSetRootElement(codeDoc.get(), copy);
        codeText = codeDoc.GetXml(FALSE);
    }
    if (codeText != categoryText_) {
        categoryText_ = codeText;
        BuildCategories(code);
    }
    // The rate starts at 0, and a rate of 0 makes the whole read fail at the end, though
    // categories and children have been updated by then.
    double rate = 0;
    platform::ParseDoubleExact(Attribute(doc.GetDocumentElement(), L"FREQUENCY"), rate);
    rate_ = rate;

    uint32_t id = 0;
    const xmlNode* sources = doc.SelectSingleNode(L"//SOURCES");
    if (factory_ && source_->GetId(&id) && id != 0 && sources) {
        // Children are marked and swept: all are set unused, those listed again are marked, new
        // ones are opened, and what stays unmarked is closed. With 5 and 6 held and 6 and 7
        // listed, 7 is opened, 6 is kept without a second opening and 5 is closed.
        for (Child& c : children_) c.used = false;
        std::wstring buses = L"<BUSES NAME=\"BUSNAME\">";
        for (const xmlNode* n = sources->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            const uint32_t child = UInt32Of(Attribute(n, L"ID"));
            auto held = std::find_if(children_.begin(), children_.end(),
                                     [&](const Child& c) { return c.id == child; });
            if (held == children_.end()) {
                IReadDataManager* reader = nullptr;
                // A source that cannot be opened gets neither a child entry nor a row, and the
                // others go on.
                if (!factory_->OpenReadDataManager(child, &reader) || !reader) continue;
                children_.push_back({child, true});
            } else {
                held->used = true;
            }
            buses += L"<BUS ID=\"" + platform::FormatUInt(child) + L"\" CAPTION=\"" +
                     EscapeXmlText(Attribute(n, L"CAPTION")) +
                     L"\" TYPE=\"\" TIP=\"ChildBusInfo\"/>";
        }
        buses += L"</BUSES>";
        if (callback_) callback_->SetChildRows(id, buses.c_str());
        // Closed after SetChildRows has handed over the new list, so the rows are replaced before
        // the readers they were built on are closed. The entries are erased afterwards because
        // their ids are still needed here.
        for (const Child& c : children_)
            if (!c.used) factory_->CloseDataManager(c.id);
        std::erase_if(children_, [](const Child& c) { return !c.used; });
    }
    return rate_ != 0;
}

// ---- the painter interface -----------------------------------------------------------------

BOOL CRowImpDecode::Init(IDataManagerFactory* factory) {
    if (!source_ || !factory) return FALSE;
    // Set before the description is read, since ReadDecodeInfo opens child readers just when it
    // has a factory. It stays set after a failed Init, so Destroy can still close what was opened.
    factory_ = factory;
    if (!ReadDecodeInfo()) return FALSE;
    LoadTemplates(kDecodeMenu, kDecodeProperty);
    return TRUE;
}

BOOL CRowImpDecode::Reload() {
    return source_ && ReadDecodeInfo() ? TRUE : FALSE;
}

BOOL CRowImpDecode::OnDataUpdate(int64_t position) {
    TakeDataEnd(position);
    // Position 0 stops a drawing in progress; the loops of Draw and DrawChart ask scope.Aborted()
    // on each turn and leave early.
    if (position == 0) guard_.Abort();
    return TRUE;
}

// Ends the object's life with delete, so the caller must not touch it afterwards. The alias tables
// are released while the callback and the source id can still be used for the message.
void CRowImpDecode::Destroy() {
    for (CategoryRecord& r : categories_) ReleaseAlias(r);
    menu_.Clear();
    property_.Clear();
    if (factory_)
        for (const Child& c : children_) factory_->CloseDataManager(c.id);
    children_.clear();
    delete this;
}

BOOL CRowImpDecode::GetText(std::wstring& text, int kind) {
    text.clear();
    return MenuXml(kind, text) ? TRUE : FALSE;
}

void CRowImpDecode::OnMenuCommand(const wchar_t* itemText) {
    MenuItem item;
    ReadMenuItem(itemText, item);
}

// A divisor of 0 asks for the sheets of all categories but the idle one. Otherwise the sheets of
// the packet and of the field at the given time are joined. The answer is FALSE outside the data
// or where the packet category is 0.
BOOL CRowImpDecode::GetProperty(double time, double divisor, std::wstring& text) {
    text.clear();
    property_.Clear();
    std::map<std::wstring, uint32_t> tables;
    bool asked = false;
    auto append = [&](CategoryRecord& r) {
        if (!r.sheet) return;
        CXMLDocument& sheet = *r.sheet;
        const XmlNodeId item = sheet.MakeChildId(0, 7);
        if (r.display == 2) {
            // The alias node's tables as they are now.
            if (!asked) tables = AliasTables(), asked = true;
            std::wstring names;
            for (const auto& [name, id] : tables) names += (names.empty() ? L"" : L";") + name;
            sheet.SetAttribute(item, L"OPTIONS", names);
            sheet.SetAttribute(item, L"HIDE", L"0");
        } else {
            sheet.SetAttribute(item, L"HIDE", L"1");
        }
        std::wstring xml;
        if (sheet.GetXml(xml)) property_.AppendXml(xml, 0);
    };
    if (divisor == 0) {
        for (size_t i = 1; i < categories_.size(); ++i) append(categories_[i]);
    } else {
        const int64_t s = OwnSample(time, divisor, rate_);
        if (!source_ || s < 0 || s >= DataEnd()) return FALSE;
        uint64_t selector = kPackets, value = 0;
        if (!source_->GetValue(&selector, s, &value) || uint32_t(selector) == 0) return FALSE;
        append(MutableRecord(uint32_t(selector)));
        selector = kFields;
        if (source_->GetValue(&selector, s, &value) && uint32_t(selector) != 0)
            append(MutableRecord(uint32_t(selector)));
    }
    return property_.GetXml(text);
}

// The name has the form "3_DISPLAY": the digits before the underscore choose the category, the
// word chooses the item. Here n is 3 and w is 3, so child 4 of that sheet is set. Unknown names,
// numbers beyond the list and the idle category, which has no sheet, are ignored with TRUE. FALSE
// comes back just for a display mode that was set.
BOOL CRowImpDecode::SetProperty(const wchar_t* name, const wchar_t* value) {
    if (!name) return TRUE;
    const std::wstring item = name;
    uint64_t n = 0;
    if (!platform::ParseUInt64Exact(item.substr(0, item.find(L'_')), n) ||
        n >= categories_.size() || !categories_[n].sheet)
        return TRUE;
    static const wchar_t* const kWords[] = {L"CAPTION", L"WAVECLR", L"TEXTCLR",   L"DISPLAY",
                                            L"TEXTDIS", L"HIDEPKT", L"ALIASCHART"};
    const std::wstring after = item.substr(std::min<size_t>(1, item.size()));
    for (int w = 0; w < 7; ++w) {
        if (after.find(kWords[w]) == std::wstring::npos) continue;
        CategoryRecord& record = categories_[n];
        CXMLDocument& sheet = *record.sheet;
        // The TRUE makes the bound field follow the attribute; the check of record.display below
        // already relies on the new value.
        sheet.SetAttribute(sheet.MakeChildId(0, w + 1), L"VALUE", value ? value : L"", TRUE);
        // The caption was changed through the item; writing the fields back brings the sheet's
        // title, bound to the same field, in line.
        if (w == 0) sheet.ExchangeBoundValues(0, XML_EXCHANGE_SAVE);
        if (w == 3 || w == 6) {
            // A new mode or table is seen at once; a new mode changes the sheet's items.
            if (record.display > 2) record.display = 0;
            BindAlias(record);
            // BindAlias may have picked another table, and display may have been set back to 0, so
            // the sheet is written again from the fields.
            sheet.ExchangeBoundValues(0, XML_EXCHANGE_SAVE);
            if (callback_) callback_->Redraw();
            if (w == 3) return FALSE;
        }
        break;
    }
    return TRUE;
}

// Asks the alias node for its list and returns name to id. The map is empty without a callback or
// with an unreadable list. Entries without a name or with an id that does not fit 32 bits are left
// out, and of two equal names the later one counts.
std::map<std::wstring, uint32_t> CRowImpDecode::AliasTables() {
    std::map<std::wstring, uint32_t> tables;
    if (!callback_) return tables;
    std::wstring list;
    callback_->SendMessage(GetSourceId(), kAliasGetList, MessageArg::OutText(&list),
                           MessageArg::Void());
    CXMLDOMDocumentHelpPtr doc;
    if (list.empty() || !doc.LoadXmlTextToDocument(list)) return tables;
    for (const xmlNode* n = doc.GetDocumentElement()->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        uint64_t id = 0;
        const std::wstring name = Attribute(n, L"NAME");
        if (!name.empty() && platform::ParseUInt64Exact(Attribute(n, L"ID"), id) &&
            id <= 0xFFFFFFFFull)
            tables[name] = static_cast<uint32_t>(id);
    }
    return tables;
}

// May be called repeatedly: the id is zeroed, so a second call sends no message. The pointer cell
// stays allocated and is just emptied, which makes Alias() users fall back to the plain colours
// and texts.
void CRowImpDecode::ReleaseAlias(CategoryRecord& r) {
    if (r.aliasId != 0 && callback_)
        callback_->SendMessage(GetSourceId(), kAliasRelease, MessageArg::UInt32(r.aliasId),
                               MessageArg::Void());
    r.aliasId = 0;
    if (r.alias) *r.alias = nullptr;
}

// The old subscription is dropped first, so a category holds at most one table, and leaving mode 2
// ends with none. A chosen name that the node no longer lists is replaced by the first name in map
// order; with no tables the name becomes empty and nothing is subscribed.
void CRowImpDecode::BindAlias(CategoryRecord& r) {
    ReleaseAlias(r);
    if (r.display != 2 || !callback_) return;
    const std::map<std::wstring, uint32_t> tables = AliasTables();
    // Without a name chosen the first table is taken, as a bus row does.
    if (r.aliasName.empty() || !tables.count(r.aliasName))
        r.aliasName = tables.empty() ? std::wstring() : tables.begin()->first;
    if (r.aliasName.empty()) return;
    r.aliasId = tables.at(r.aliasName);
    // The node gets the address of the record's pointer cell, not of the record. The cell lives
    // apart from the record, so its address holds even when the record is moved within the list.
    callback_->SendMessage(GetSourceId(), kAliasSubscribe, MessageArg::UInt32(r.aliasId),
                           MessageArg::Pointer(V_VOID, r.alias.get()));
}

std::wstring CRowImpDecode::LookUp(const CategoryRecord& record, uint64_t value) {
    std::wstring text;
    if (source_) source_->GetValueName(record.id, &value, &text);
    return text;
}

BOOL CRowImpDecode::GetToolTip(double time, double divisor, std::wstring& text) {
    // An alias marked to be shown goes before the number or command name. When the alias is
    // missing or hidden, the text is built from the category's kind, and when that gives nothing
    // the caption stands alone.
    return RunToolTip(time, divisor, text, kFields, false, [&](uint64_t value, uint64_t cell) {
        const CategoryRecord& r = Record(uint32_t(cell));
        std::wstring part;
        std::wstring alias;
        COLORREF back = 0, fore = 0;
        BOOL show = FALSE;
        if (r.Alias() && r.Alias()->Lookup(uint32_t(value), &alias, &back, &fore, &show) && show)
            part = alias;
        else if (r.kind == kData || r.kind == kNameData)
            part = FormatValueText(value, r.textFormat, r.width, ZeroRule::Decode);
        else if (r.kind == kCommand || r.kind == kNameCommand)
            part = LookUp(r, value);
        return part.empty() ? r.caption : r.caption + L" : " + part;
    });
}

// With no further run the time goes to the end of the data and the call still succeeds, so
// stepping forward ends there. A start already behind the end gives FALSE.
BOOL CRowImpDecode::GetNextEdge(double divisor, double& time) {
    int64_t s = OwnSample(time, divisor, rate_);
    const int64_t end = DataEnd();
    if (!source_ || s > end) return FALSE;
    uint64_t selector = kFields, value = 0;
    if (!source_->NextRun(&selector, &s, &value)) s = end;
    time = FrameTime(s, divisor, rate_);
    return TRUE;
}

// Unlike the forward step, the result says whether a run was found; time is written in both cases.
BOOL CRowImpDecode::GetPrevEdge(double divisor, double& time) {
    if (!source_ || DataEnd() == 0) return FALSE;
    int64_t s = OwnSample(time, divisor, rate_);
    uint64_t selector = kFields, value = 0;
    const BOOL found = source_->PrevRun(&selector, &s, &value);
    time = FrameTime(s, divisor, rate_);
    return found ? TRUE : FALSE;
}

std::wstring CRowImpDecode::FieldText(ICanvas& canvas, const CategoryRecord& r, uint64_t value,
                                      int width) {
    std::wstring first, second;
    const auto valueText = [&] {
        return FormatValueText(value, r.textFormat, r.width, ZeroRule::Decode);
    };
    // This range test needs the kind constants from kName to kPacketData to stay consecutive.
    // These kinds lead with their caption; some add a command name or number as the second part.
    if (r.kind >= kName && r.kind <= kPacketData)
        first = r.caption;
    else if (r.kind == kCommand)
        first = LookUp(r, value);
    else if (r.kind == kData)
        first = valueText();
    if (r.kind == kNameCommand)
        second = LookUp(r, value);
    else if (r.kind == kNameData || r.kind == kPacketData)
        second = valueText();
    const std::wstring whole = second.empty() ? first : first + L":" + second;
    // When the whole does not fit, the second part goes before the first, because the value tells
    // more than the caption. If "ADDR:1F" needs 42 pixels and 30 are free, "1F" is tried first,
    // then "ADDR", then the field stays without text.
    if (canvas.MeasureText(whole).width <= width) return whole;
    if (!second.empty() && canvas.MeasureText(second).width < width) return second;
    if (canvas.MeasureText(first).width < width) return first;
    return {};
}

// ---- drawing -------------------------------------------------------------------------------

void CRowImpDecode::Draw(ICanvas* canvas, int left, int top, int right, int bottom, double begin,
                         double end, double divisor) {
    if (!source_ || !canvas || begin == end || divisor == 0 || right - left < 10) return;
    ICanvas& c = *canvas;
    CanvasStateSaver keep(c);
    c.SetFont(kFont);
    const int mid = (top + bottom) / 2;
    int64_t s0 = static_cast<int64_t>(begin / divisor * rate_);
    int64_t s1 = static_cast<int64_t>(end / divisor * rate_);
    // Samples per column, taken from the requested range before s1 is cut to the data's end, so
    // the scale does not change as data arrives. With s0 = 1000, d = 4 and left = 20, sample 1040
    // falls on column 30. An empty range makes d 0, but the s0 >= s1 test returns before a column
    // is computed.
    const double d = double(s1 - s0) / double(right - left);
    auto column = [&](int64_t s) { return left + static_cast<int64_t>(double(s - s0) / d); };
    // Zoomed out, packets narrower than a column come as one thin stroke per column, most of
    // them beside one of the same colour: adjacent strokes of one colour are filled as one
    // rectangle (the same pixels), flushed before anything else is drawn so that what covers
    // what stays as it was.
    struct Strokes {
        ICanvas& c;
        int left = 0, right = 0, top = 0, bottom = 0;
        Argb color = 0;
        bool pending = false;
        void Add(int x, Argb fill, int t, int b) {
            // Joined when the new stroke touches or overlaps the pending one in the same colour:
            // strokes at 50 and 52 cover 49 to 51 and 51 to 53 and become 49 to 53. The heights t
            // and b are not compared, so callers have to pass the same ones throughout a draw.
            if (pending && fill == color && x - 1 <= right && x + 1 >= left) {
                left = std::min(left, x - 1);
                right = std::max(right, x + 1);
                return;
            }
            Flush();
            left = x - 1, right = x + 1, top = t, bottom = b, color = fill, pending = true;
        }
        void Flush() {
            if (pending) c.FillRect({left, top, right, bottom}, color);
            pending = false;
        }
    } strokes{c};
    auto idleLine = [&](COLORREF color, int64_t x1, int64_t x2) {
        if (x1 == x2) return;  // an empty stroke, as the line drawing of the windowing system
        strokes.Flush();
        c.SetPen(ArgbOf(color), 1, PenStyle::Solid);
        PenPath pen(c);
        pen.MoveTo(x1, mid);
        pen.LineTo(x2, mid);
    };
    // With a category shown as a chart the packets step back (dimmed), so that its line
    // stands out over them.
    bool chart = false;
    for (const CategoryRecord& r : categories_) chart = chart || (r.display == 1 && r.HasValues());
    const uint8_t packetAlpha = chart ? 90 : 255;
    auto packetShape = [&](COLORREF color, int64_t x1, int64_t x2) {
        if (x2 - x1 < 2) {
            // The vertical stroke of pen width 2 at x2, filled (as cheap as a thin line).
            const int x = int(std::clamp<int64_t>(x2, -100000, 100000));
            strokes.Add(x, ArgbOf(color, packetAlpha), top - 2, bottom + 3);
            return;
        }
        strokes.Flush();
        c.SetPen(0, 1, PenStyle::None);
        c.SetBrush(ArgbOf(color, packetAlpha));
        std::array<CanvasPoint, 6> points;
        size_t count = 0;
        auto at = [&](int64_t x, int y) {
            points[count++] = {int(std::clamp<int64_t>(x, -100000, 100000)), y};
        };
        // Wide packets are hexagons with slopes of 5 pixels. At 10 pixels or less the slopes would
        // meet or cross, so a diamond of four points is drawn.
        if (x2 - x1 > 10) {
            at(x1, mid), at(x1 + 5, top - 2), at(x2 - 5, top - 2), at(x2, mid),
                at(x2 - 5, bottom + 2), at(x1 + 5, bottom + 2);
        } else {
            at(x1, mid), at((x1 + x2) / 2, top - 2), at(x2, mid), at((x1 + x2) / 2, bottom + 2);
        }
        c.DrawPolygon(points.data(), count);
    };
    auto fieldShape = [&](COLORREF color, int64_t x1, int64_t x2) {
        strokes.Flush();
        c.SetPen(ArgbOf(color), 1, PenStyle::Solid);
        PenPath pen(c);
        // From 15 pixels on, two slopes of 7 leave at least one pixel of flat edge. Narrower
        // fields become a diamond, and one without width a vertical line.
        if (x2 - x1 >= 15) {
            pen.MoveTo(x1, mid);
            pen.LineTo(x1 + 7, top);
            pen.LineTo(x2 - 7, top);
            pen.LineTo(x2, mid);
            pen.LineTo(x2 - 7, bottom);
            pen.LineTo(x1 + 7, bottom);
            pen.LineTo(x1, mid);
        } else if (x1 == x2) {
            pen.MoveTo(x1, top);
            pen.LineTo(x1, bottom);
        } else {
            pen.MoveTo(x1, mid);
            pen.LineTo((x1 + x2) / 2, top);
            pen.LineTo(x2, mid);
            pen.LineTo((x1 + x2) / 2, bottom);
            pen.LineTo(x1, mid);
        }
    };
    auto labelText = [&](const std::wstring& text, COLORREF fore, COLORREF back, int64_t x1,
                         int64_t x2) {
        if (text.empty()) return;
        strokes.Flush();
        c.SetFont(kFont);
        c.SetTextBackground(ArgbOf(back));
        c.SetTextColor(ArgbOf(fore));
        c.DrawText({int(x1 + 6), top, int(x2 - 6), bottom}, text, TEXT_CENTER);
        c.SetTextBackground(0);
    };
    auto field = [&](const CategoryRecord& r, uint64_t value, COLORREF packetColor, int64_t x1,
                     int64_t x2) {
        if (r.id == 0) {
            idleLine(r.color, x1, x2);
            return;
        }
        if (r.display == 1) return;  // the category's chart is drawn over the band below
        std::wstring name;
        COLORREF back = r.color, fore = r.textColor;
        BOOL show = TRUE;
        const bool aliased = r.Alias() != nullptr &&
                             r.Alias()->Lookup(uint32_t(value), &name, &back, &fore, &show);
        fieldShape(aliased ? back : r.color, x1, x2);
        if (x2 - x1 > 25 && (!aliased || show)) {
            // A field that starts far left of the window has its text centred in the visible part.
            // With x1 = -500 and x2 = 100, from is -6 and width is 94, which matches the rectangle
            // 0 to 94 that labelText makes with its margin of 6 on both sides.
            const int64_t from = std::max<int64_t>(x1, -6);
            const int width = int(x2 - from - 12);
            labelText(aliased ? (c.MeasureText(name).width <= width ? name : std::wstring())
                              : FieldText(c, r, value, width),
                      fore, packetColor, from, x2);
        }
    };

    DrawGuard::Scope scope(guard_);
    // The smaller of the two ends limits the drawing, so no run is looked for beyond what both
    // report.
    int64_t dataEnd = std::min(DataEnd(), SourceEnd());
    dataEnd_.store(dataEnd, std::memory_order_release);
    s1 = std::min(s1, dataEnd);
    if (s0 >= s1) return;

    const CategoryRecord& idle = categories_.front();
    // The packet that contains s0 (or the one before it), and the next packet start.
    uint64_t selector = kPackets, scratch = 0;
    int64_t v = s0;
    source_->PrevRun(&selector, &v, &scratch);
    uint32_t category = uint32_t(selector);
    // Gives the start of the next packet and its category through next. When there is none, or its
    // category is 0, the data's end and category 0 come back, so the last packet is closed at the
    // end of the data.
    auto nextPacket = [&](int64_t from, uint32_t& next) {
        uint64_t sel = kPackets, val = 0;
        int64_t at = from;
        if (source_->NextRun(&sel, &at, &val) && uint32_t(sel) != 0) {
            next = uint32_t(sel);
            return at;
        }
        next = 0;
        return dataEnd;
    };
    uint32_t following = 0;
    int64_t B = nextPacket(v, following);
    int64_t C = std::max<int64_t>(B - 1, 0);
    selector = kFields;
    const bool moved = source_->PrevRun(&selector, &C, &scratch) != FALSE;
    // The window starts inside the idle tail of a packet, so just the idle line is drawn and the
    // loop begins with the next packet. With a packet at 100, idle from 300, the next packet at
    // 500 and s0 = 350, C becomes 300 and v moves on to 500.
    if (moved && uint32_t(selector) == 0 && C <= s0) {
        idleLine(idle.color, 0, column(std::min(B, s1 + 1)));
        v = B;
        category = following;
    }
    // On each turn v lies in the packet described by category, B is the next packet's start and u
    // the end of the packet's shape. The visible end stops the loop, and an abort ends it between
    // packets.
    while (v < s1 && !scope.Aborted()) {
        B = nextPacket(v, following);
        int64_t u = B - 1;
        // The idle tail of the packet; a packet within one column has no room to show it.
        if (column(B - 1) > column(v) + 1) {
            int64_t q = B - 1;
            selector = kFields;
            if (source_->PrevRun(&selector, &q, &scratch) && uint32_t(selector) == 0 && q > v)
                u = q;
        }
        const CategoryRecord& packet = Record(category);
        const int64_t x1 = column(v);
        // A packet that goes on beyond the window ends 6 samples past s1 instead of at its true
        // end, which could be very far away.
        const int64_t x2 = column(u > s1 ? s1 + 6 : u);
        // A packet kind shown as a chart leaves its place to the chart.
        if (packet.display != 1) packetShape(packet.color, x1, x2);
        int64_t reached = x2;
        if (B > u && x2 < right) {
            const int64_t xb = column(B > s1 ? s1 + 6 : B);
            idleLine(idle.color, x2, xb);
            reached = xb;
        }
        if (reached > x1) {
            // From 40 pixels on the fields are drawn inside the packet and carry the texts. From
            // 20 to 39 there is room for one label for the whole packet, and below that the shape
            // stands alone.
            if (x2 - x1 >= 40) {
                int64_t start = x1, at = v;
                while (at < u && !scope.Aborted()) {
                    uint64_t sel = kFields, value = 0;
                    int64_t change = at;
                    // If no later run is found, or the position does not advance, change is put
                    // behind u, which ends the walk instead of repeating it.
                    if (!source_->NextRun(&sel, &change, &value) || change <= at) change = u + 1;
                    const int64_t xe = change >= s1 + 6 ? column(s1) : column(change);
                    field(Record(uint32_t(sel)), value, packet.color, start, xe);
                    start = xe;
                    at = change;
                }
            } else if (x2 - x1 >= 20 && packet.display != 1) {
                std::wstring name;
                COLORREF back = packet.color, fore = packet.textColor;
                BOOL show = TRUE;
                uint64_t sel = kPackets, value = 0;
                if (packet.Alias() && source_->GetValue(&sel, v, &value) &&
                    packet.Alias()->Lookup(uint32_t(value), &name, &back, &fore, &show)) {
                    // An alias that was found but is marked not to be shown leaves the packet
                    // without a label; the caption is no substitute for it.
                    if (show) labelText(name, fore, back, x1, x2);
                } else {
                    labelText(packet.caption, packet.textColor, packet.color, x1, x2);
                }
            }
            category = following;
            v = B;
        } else {
            // Several packets share this column, so the walk jumps a whole column instead of
            // visiting each. At 1000 samples per column and packets of 10 samples, about one
            // packet in a hundred is looked at, and the cost follows the width of the window.
            // After the jump v may lie in the middle of a packet, so the category is read anew.
            if (d > double(B - v)) {
                v = static_cast<int64_t>(double(v) + d);
                B = v;
            }
            uint64_t sel = kPackets, value = 0;
            source_->GetValue(&sel, v, &value);
            category = uint32_t(sel);
            if (B > v) v = B;
        }
    }
    // The last joined strokes are still pending and would be lost without this. The charts follow,
    // so that they lie over all packets and fields.
    strokes.Flush();
    for (uint32_t n = 1; n < categories_.size() && !scope.Aborted(); ++n)
        if (categories_[n].display == 1 && categories_[n].HasValues())
            DrawChart(c, categories_[n], n, left, top, right, bottom, s0, s1, d, scope);
}

void CRowImpDecode::DrawChart(ICanvas& c, const CategoryRecord& r, uint32_t number, int left,
                              int top, int right, int bottom, int64_t s0, int64_t s1,
                              double perColumn, const DrawGuard::Scope& scope) {
    // The category's values as a line between the band's edges, each held until the next run
    // of the category; a column over several runs shows their span as a stroke.  At most a few
    // runs are read per column, so the cost follows the columns.
    constexpr int kRunsPerColumn = 32;
    const uint64_t selector = r.IsPacket() ? kPackets : kFields;
    // The largest value of the category's width is the top of the chart; a width of 0 counts as 8
    // bits and more than 64 as 64. For 8 bits in a band from 10 to 50, value 0 lies at 46 and 255
    // at 14. Larger values are cut to the top.
    const uint64_t full = AllOnes(r.width == 0 ? 8 : std::min<uint32_t>(r.width, 64));
    const double high = top + 4, low = bottom - 4;
    auto y = [&](uint64_t v) {
        return int(low - double(std::min(v, full)) / double(full) * (low - high));
    };
    std::vector<std::array<int, 4>> path;
    bool have = false;
    int lastX = left, lastY = 0;
    for (int64_t col = 0; left + col <= right && !scope.Aborted(); ++col) {
        const int64_t from = s0 + int64_t(double(col) * perColumn);
        // At least one sample per column: zoomed in, several columns fall on the same sample, and
        // the range would otherwise be empty.
        const int64_t to = std::max(from + 1, s0 + int64_t(double(col + 1) * perColumn));
        if (from >= s1) break;
        bool seen = false;
        uint64_t lo = 0, hi = 0, last = 0;
        auto take = [&](uint64_t sel, uint64_t v) {
            // Runs of other categories are passed over; they neither widen the span nor end the
            // held value.
            if (uint32_t(sel) != number) return;
            lo = seen ? std::min(lo, v) : v;
            hi = seen ? std::max(hi, v) : v;
            last = v;
            seen = true;
        };
        uint64_t sel = selector, v = 0;
        if (source_->GetValue(&sel, from, &v)) take(sel, v);
        int64_t at = from;
        for (int step = 0; step < kRunsPerColumn; ++step) {
            int64_t next = at;
            sel = selector;
            if (!source_->NextRun(&sel, &next, &v) || next >= to || next <= at) break;
            at = next;
            take(sel, v);
        }
        // A column without a value of this category adds nothing. The next one that has a value
        // draws the level line from lastX across the gap.
        if (!seen) continue;
        const int x = int(left + col);
        if (have) path.push_back({lastX, lastY, x, lastY});
        // Screen y grows downwards, so the highest value gives the smallest y. The previous level
        // is included so that the stroke meets the level line: with lastY = 46 and values at 37
        // and 29, it runs from 29 to 46.
        const int upper = have ? std::min({lastY, y(lo), y(hi)}) : std::min(y(lo), y(hi));
        const int bottomY = have ? std::max({lastY, y(lo), y(hi)}) : std::max(y(lo), y(hi));
        path.push_back({x, upper, x, bottomY});
        have = true;
        lastX = x;
        lastY = y(last);
    }
    if (have) {
        // The last value is held to the data's end or the right edge, whichever comes first. With
        // 600 samples left at 4 per column and left = 20, the line ends at column 170.
        const double columns = perColumn > 0 ? double(s1 - s0) / perColumn : 0;
        const int end = int(std::min<double>(right, left + columns));
        if (end > lastX) path.push_back({lastX, lastY, end, lastY});
    }
    // A dark edge under the line keeps it apart from what lies beneath.
    c.SetPen(MakeArgb(255, 0, 0, 0), 4, PenStyle::Solid);
    // The dark pass covers the whole path before the coloured one starts; drawn piece by piece,
    // the edge of a later segment would cut into the colour of an earlier one.
    for (const auto& l : path) c.DrawLine(l[0], l[1], l[2], l[3]);
    c.SetPen(ArgbOf(r.color), 2, PenStyle::Solid);
    for (const auto& l : path) c.DrawLine(l[0], l[1], l[2], l[3]);
}

}  // namespace Orvane3::cindral
