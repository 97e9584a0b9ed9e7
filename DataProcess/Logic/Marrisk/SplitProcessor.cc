#include "DataProcess/Logic/Marrisk/SplitProcessor.h"

#include <libxml/tree.h>

#include <cstring>
#include <mutex>

#include "common/DataSetInfo.h"
#include "common/Resource.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3::marrisk {
namespace {

// The description of a bus, filled in by BuildDescription.
ORVANE_HTML_RESOURCE(kBusInfoTemplate, R"(<?xml version="1.0"  encoding="GB2312" ?>
<!-- DATATYPE: kind of encoding; CHILDTYPE: encoding subtype (channels); TIME: bits of a position; DATA: bits of a value in the data manager -->
<BUSINFO DATATYPE="LOGIC" CHILDTYPE="32" TIME="64" DATA="64" FREQUENCY="1000000000.0">
  <OTHERINFO NAME="OTHER_INFO"/>
  <SOURCES NAME="SOURCE_INFO">
    <SOURCE NAME="SOURCE_BUS" CAPTION="SOURCE" ID=""/>
  </SOURCES>
  <OPERATIONINFO NAME="OPERATION" TYPE="LOGIC_SPLIIT"/>
  <SUPPORT NAME="OPERATION_SUPPORT">
    <FIND NAME="FIND_RANGER" VALUE="1"/>
    <FIND NAME="FIND_POINT" VALUE="1"/>
    <FIND NAME="FIND_SUPER" VALUE="1"/>
    <TRIGGER NAME="TRIGGER_RANGER" VALUE="1"/>
    <TRIGGER NAME="TRIGGER_POINT" VALUE="1"/>
    <SERIALIZE NAME="SERIALIZE_SOURCE" VALUE="1"/>
  </SUPPORT>
  <GETRANGER NAME="GET_RANGER"/>
  <GETOTHERINFO NAME="GET_OTHER_INFO"/>
</BUSINFO>
)");

// What the processor tells a processing module about itself: one logic input, the bus, and
// the mask as the one item of a property sheet (the element whose NAME is "SPLIT_INFO", with
// the mask as its VALUE).
ORVANE_HTML_RESOURCE(kDescriptionTemplate, R"(<?xml version="1.0"  encoding="GB2312" ?>
<PROCESSOR NAME="Marrisk">
  <INPUTS>
    <INPUT INDEX="0" NAME="IN" DATATYPE="LOGIC" CHILDTYPE="" MATCHTYPE="TYPE_MATCH;" MATCHDATA="LOGIC"/>
  </INPUTS>
  <OUTPUT NAME="SPLIT" DATATYPE="LOGIC" CHILDTYPE=""/>
  <SETUP TYPE="PROPERTY" VIEW="">
    <SETUPS NAME="SPLIT" CAPTION="总线拆分" CTYPE="CATEGORY" VALUE="1">
      <SETUP NAME="SPLIT_INFO" CAPTION="通道掩码" CTYPE="EDIT" VALUE="FF FF" TIP="选取的通道：每8个通道一组两位十六进制数，最低的一组在前"/>
    </SETUPS>
  </SETUP>
</PROCESSOR>
)");

// The first element at or below the root whose NAME is the text.
xmlNode* FindNamed(const CXMLDOMDocumentHelpPtr& doc, const wchar_t* name) {
    return doc.SelectSingleNode(L"//*[@NAME=" + XPathLiteral(name) + L"]");
}

}  // namespace

CDataProcessor::~CDataProcessor() = default;

std::wstring CDataProcessor::LastError() const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    return error_;
}

// ---- configuration

BOOL CDataProcessor::Refuse(std::wstring reason) {
    error_ = std::move(reason);
    gatherer_.reset();
    packedWidth_ = 0;
    return FALSE;
}

BOOL CDataProcessor::ApplyConfiguration() {
    std::unique_lock<std::shared_mutex> lock(lock_);
    gatherer_.reset();
    try {
        return Build();
    } catch (const std::exception&) {
        return Refuse(L"no memory for the gatherer");
    }
}

BOOL CDataProcessor::Build() {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(configuration_))
        return Refuse(L"the configuration is no XML text");
    const xmlNode* split = FindNamed(doc, L"SPLIT_INFO");
    std::wstring text;
    if (!split) return Refuse(L"the configuration holds no SPLIT_INFO element");
    // A processing module hands the mask back as the VALUE of the property it was shown in.
    if ((!GetAttributeText(split, L"MASK", text) || text.empty()) &&
        (!GetAttributeText(split, L"VALUE", text) || text.empty()))
        return Refuse(L"SPLIT_INFO has no MASK");
    std::vector<uint8_t> mask;
    std::wstring reason;
    if (!ParseSplitMask(text, mask, &reason)) return Refuse(std::move(reason));
    selected_ = CountSelected(mask);
    packedWidth_ = 0;
    if (selected_ == 0) return Refuse(L"the MASK selects no channel");
    // The source writes values of its own width: a mask of another width would gather from
    // bytes that are not the source's (or let the source's value overrun the mask's).
    const uint32_t source_bytes = procfw::GetSourceValueBytes(Source(), Factory(), BoundId());
    if (source_bytes == 0) return Refuse(L"the source does not say how wide its values are");
    if (procfw::GetMadeValueBytes(Factory(), BoundId()) > kMaxMaskBytes)
        return Refuse(L"the source's values are records, not channels");
    if (mask.size() != source_bytes)
        return Refuse(L"the MASK has " + platform::FormatUInt(mask.size()) +
                      L" bytes but the source's values have " + platform::FormatUInt(source_bytes));
    std::unique_ptr<IBitCompressor> gatherer = MakeBitCompressor(mask);
    if (!gatherer) return Refuse(L"no gatherer for the MASK");
    packedWidth_ = gatherer->PackedBytes();
    gatherer_ = std::move(gatherer);
    error_.clear();
    BuildDescription();  // a description that cannot be built keeps the last one
    return TRUE;
}

BOOL CDataProcessor::BuildDescription() {
    IBasicDataManager* source = Source();
    CXMLDOMDocumentHelpPtr out, in;
    std::wstring info;
    if (!out.LoadXmlTextToDocument(LoadHtmlResource(kBusInfoTemplate))) return FALSE;
    if (!procfw::GetSourceDescription(source, info) || !in.LoadXmlTextToDocument(info))
        return FALSE;
    xmlNode* root = out.GetDocumentElement();
    std::wstring frequency;
    GetAttributeText(in.GetDocumentElement(), L"FREQUENCY", frequency);
    AddAttribute(root, L"FREQUENCY", frequency);
    AddAttribute(root, L"CHILDTYPE", platform::FormatUInt(selected_));
    AddAttribute(root, L"DATA", platform::FormatUInt(8 * packedWidth_));
    if (const xmlNode* other = FindNamed(in, L"OTHER_INFO")) {
        if (xmlNode* target = FindNamed(out, L"OTHER_INFO"))
            for (const xmlNode* child : ChildElements(other)) AppendCopy(target, child);
    }
    if (xmlNode* bus = FindNamed(out, L"SOURCE_BUS"))
        AddAttribute(bus, L"ID", platform::FormatUInt(BoundId()));
    CXMLDOMDocumentHelpPtr config;
    if (xmlNode* operation = FindNamed(out, L"OPERATION");
        operation && config.LoadXmlTextToDocument(configuration_))
        if (const xmlNode* split = FindNamed(config, L"SPLIT_INFO")) AppendCopy(operation, split);
    description_ = out.GetXml(FALSE);
    return TRUE;
}

BOOL CDataProcessor::Configure(const wchar_t* text) {
    if (!text) return FALSE;
    if (!NoThrow([&] {
            std::unique_lock<std::shared_mutex> lock(lock_);
            configuration_ = text;
            return TRUE;
        }))
        return FALSE;
    if (BoundId() && *text) return ApplyConfiguration();
    return TRUE;
}

BOOL CDataProcessor::OnSourceBound(uint32_t) {
    bool configured;
    {
        std::shared_lock<std::shared_mutex> lock(lock_);
        configured = !configuration_.empty();
    }
    return configured ? ApplyConfiguration() : TRUE;
}

BOOL CDataProcessor::Reset() {
    std::unique_lock<std::shared_mutex> lock(lock_);
    if (gatherer_) BuildDescription();
    return TRUE;
}

// ---- saving

void CDataProcessor::SaveState(IOVStorage* storage) {
    std::wstring text;
    {
        std::shared_lock<std::shared_mutex> lock(lock_);
        text = configuration_;
    }
    SaveTextStream(storage, kSplitStream, text);
}

void CDataProcessor::LoadState(IOVStorage* storage) {
    std::wstring text;
    if (LoadTextStream(storage, kSplitStream, text)) Configure(text.c_str());
}

// ---- reading

BOOL CDataProcessor::IsValid(int reserved) {
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    return source && gatherer_ && packedWidth_ && source->IsValid(reserved) ? TRUE : FALSE;
}

BOOL CDataProcessor::GetValue(const void*, int64_t position, void* value) {
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    if (!gatherer_ || !source || !value) return FALSE;
    return gatherer_->GetValue(source, position, value);
}

BOOL CDataProcessor::NextRun(const void* mask, int64_t* position, void* value) {
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    if (!gatherer_ || !source || !position || !value) return FALSE;
    return gatherer_->NextRun(source, position, value, mask);
}

// A block begins with a short probe of the source's runs.  Where the bus changes with most of
// them, the rest follows from blocks of source runs gathered a block at a time; where it changes
// with few, or stays the same over many source runs, the source's masked NextRun (which a
// buffered source answers from its change index) finds each change of the bus.
size_t CDataProcessor::ReadRuns(int64_t position, int64_t* starts, uint64_t* values, size_t max) {
    constexpr size_t kProbe = 64;
    constexpr size_t kSourceBlock = 1024;
    constexpr size_t kStayingRuns = 16;
    if (!starts || !values || max == 0) return 0;
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    auto* blocks = dynamic_cast<IRunBlockReader*>(source);
    if (!gatherer_ || !blocks) return 0;
    int64_t from_starts[kSourceBlock];
    uint64_t from_values[kSourceBlock], bus[kSourceBlock];
    size_t n = blocks->ReadRuns(position, from_starts, from_values, kProbe);
    if (n == 0) return 0;
    gatherer_->GatherValues(from_values, bus, n);
    starts[0] = position;
    values[0] = bus[0];
    size_t count = 1, want = kProbe;
    int64_t from = position;  // where the masked walk goes on from
    for (;;) {
        // Every source run after the first of the block; the first is the one the walk is in.
        size_t k = 1, staying = 0, changes = 0;
        for (; k < n; ++k) {
            if (bus[k] == values[count - 1]) {
                if (++staying == kStayingRuns) break;
                continue;
            }
            if (count == max) return count;
            starts[count] = from_starts[k];
            values[count] = bus[k];
            ++count;
            ++changes;
            staying = 0;
        }
        if (k < n) {
            from = from_starts[k];
            break;
        }
        if (n < want) return count;  // the source has no further runs yet
        from = from_starts[n - 1];
        if (4 * changes < n - 1) break;
        want = std::min(2 * want, kSourceBlock);
        n = blocks->ReadRuns(from, from_starts, from_values, want);
        if (n == 0) return count;
        gatherer_->GatherValues(from_values, bus, n);
    }
    int64_t end = 0;
    if (!source->GetEnd(&end)) return count;
    while (count < max) {
        uint64_t cell = 0;
        int64_t next = from;
        if (!gatherer_->NextRun(source, &next, &cell, nullptr) || next <= from) break;
        if (next >= end && (!source->GetEnd(&end) || next >= end)) break;  // the data end
        // A source that ignores masks stops at any change.
        if (cell != values[count - 1]) {
            starts[count] = next;
            values[count] = cell;
            ++count;
        }
        from = next;
    }
    return count;
}

BOOL CDataProcessor::PrevRun(const void* mask, int64_t* position, void* value) {
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    if (!gatherer_ || !source || !position || !value) return FALSE;
    return gatherer_->PrevRun(source, position, value, mask);
}

BOOL CDataProcessor::GetLast(int64_t* position, void* value) {
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    if (!gatherer_ || !source || !position || !value) return FALSE;
    alignas(8) unsigned char last[64] = {};
    if (!source->GetLast(position, last)) return FALSE;
    // The value the source gave is gathered as it is (the position may be the data end, where
    // a new read would find no run).
    gatherer_->Gather(last, value);
    return TRUE;
}

BOOL CDataProcessor::GetInfo(std::wstring* info) {
    if (!info) return FALSE;
    std::shared_lock<std::shared_mutex> lock(lock_);
    if (!description_.empty()) {
        *info = description_;
        return TRUE;
    }
    IBasicDataManager* source = Source();
    if (!source) return FALSE;
    source->GetInfo(info);
    return TRUE;
}

// Passed to the source.
BOOL CDataProcessor::GetEnd(int64_t* end) {
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    return source ? source->GetEnd(end) : FALSE;
}

BOOL CDataProcessor::GetValueName(uint32_t category, const uint64_t* value, std::wstring* name) {
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    return source ? source->GetValueName(category, value, name) : FALSE;
}

BOOL CDataProcessor::Query(const wchar_t* request, std::wstring* answer) {
    if (request && answer && std::wstring_view(request) == procfw::kDescriptionQuery) {
        *answer = LoadHtmlResource(kDescriptionTemplate);
        return answer->empty() ? FALSE : TRUE;
    }
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    return source ? source->Query(request, answer) : FALSE;
}

BOOL CDataProcessor::UpdateTo(int64_t) {
    return TRUE;  // every read goes to the source
}

// Not offered by a bus: nothing written.
BOOL CDataProcessor::GetRunCount(uint64_t*) {
    return FALSE;
}
BOOL CDataProcessor::GetRangeMinMax(const void*, int64_t, int64_t, ValueBuffer*) {
    return FALSE;
}
BOOL CDataProcessor::FindRun(int64_t, uint64_t*) {
    return FALSE;
}
BOOL CDataProcessor::GetRunPosition(uint64_t, int64_t*) {
    return FALSE;
}
BOOL CDataProcessor::GetRunValue(uint64_t, void*) {
    return FALSE;
}

}  // namespace Orvane3::marrisk
