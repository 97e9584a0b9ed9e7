// The reader of a node's data export (ExportFile.h).
#include "Devices/Haldor/ExportFile.h"

#include <cmath>
#include <map>

#include "common/DataSetInfo.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"

using namespace Orvane3;

namespace haldor {
namespace {

// Restores the data sets of a zip export as open buses. ReadExportFile opens the container and
// passes its root to ReadExportStorage, which has ParseBusInfo check the whole bus list before it
// creates a reader. Each listed bus then gets a reader of its own, filled from the child container
// that its ID names. The caller's list is emptied at the start and again on a failure, so a load
// yields all the buses or none.
constexpr const wchar_t* kRestoreRequest =
    L"<SERIALIZEINFO MODE=\"131\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />";

// A child container name made of decimal digits that fits a data id: nothing else may name a
// container of the file.
bool IsDecimalId(const std::wstring& text) {
    // Ten digits is the length of 4294967295, the largest 32-bit id. "4294967296" has ten digits
    // too, and falls at the value test below.
    if (text.empty() || text.size() > 10) return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9') return false;
    uint64_t v = 0;
    return platform::ParseUInt64Exact(text, v) && v <= 0xFFFFFFFFull;
}

// A name as a message quotes it: the start of a long one, with its length.
std::wstring Quote(const std::wstring& text) {
    // Keeps a message short whatever the file holds: a name of 41 characters shows its first 40
    // and then "(41 characters)".
    constexpr size_t kShown = 40;
    if (text.size() <= kShown) return L"\"" + text + L"\"";
    return L"\"" + text.substr(0, kShown) + L"…\" (" + platform::FormatUInt(text.size()) +
           L" characters)";
}

// How many Bus start tags the text holds, counting on only until `limit` is passed.
size_t CountBusTags(const std::wstring& text, size_t limit) {
    size_t count = 0;
    // The loop ends once the count is one past the limit, which is all the caller needs to know:
    // with a limit of 1024 it stops at 1025.
    for (size_t at = text.find(L"<Bus"); at != std::wstring::npos && count <= limit;
         at = text.find(L"<Bus", at + 4)) {
        // The character after "<Bus" tells the tag from longer names: "<Bus ID=" counts,
        // "<BusInfo" does not. A text that ends right after "<Bus" gives a zero here, which does
        // not count either.
        const wchar_t next = at + 4 < text.size() ? text[at + 4] : L'\0';
        if (next == L' ' || next == L'\t' || next == L'\r' || next == L'\n' || next == L'/' ||
            next == L'>')
            ++count;
    }
    return count;
}

// Writes `rate` only on success, so a missing, zero, negative or infinite frequency leaves the
// caller's value as it was.
bool ReadRate(const std::wstring& text, double* rate) {
    double v = 0;
    if (!platform::ParseDoubleExact(text, v) || !std::isfinite(v) || v <= 0) return false;
    *rate = v;
    return true;
}

// The FREQUENCY of a data set's description.
bool DescriptionRate(IReadDataManager* reader, double* rate) {
    return ReadReaderFrequency(reader, *rate) != FALSE;
}

}  // namespace

bool ParseBusInfo(const std::wstring& text, std::vector<ExportEntry>* entries,
                  std::wstring* error) {
    // Counted before the text is parsed: every bus is a data set to restore.
    if (CountBusTags(text, kMaxExportBuses) > kMaxExportBuses) {
        *error = L"BusInfo.XML lists more than " + platform::FormatUInt(kMaxExportBuses) +
                 L" buses, more than any module has";
        return false;
    }
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(text)) {
        *error = L"BusInfo.XML is no XML text: " + doc.LastError();
        return false;
    }
    if (!doc.SelectSingleNode(L"/DataBus")) {
        *error = L"BusInfo.XML has no DataBus element";
        return false;
    }
    // The list is built aside and moved out at the end, so a refused text leaves the caller's
    // entries untouched.
    std::vector<ExportEntry> out;
    std::map<std::wstring, std::wstring> nameById;
    for (xmlNode* bus : doc.SelectNodes(L"./DataBus/Bus")) {
        ExportEntry e;
        std::wstring id, bits, rate;
        GetAttributeText(bus, L"ID", id);
        GetAttributeText(bus, L"NAME", e.spec.name);
        if (!IsDecimalId(id)) {
            *error = L"the bus " + Quote(e.spec.name) + L" has an ID that is no decimal number";
            return false;
        }
        // An export holds each data set once; a list that names one again would restore it
        // again and again.
        const auto [seen, added] = nameById.emplace(id, e.spec.name);
        // When the ID is already known, emplace keeps the first entry, so `seen` still gives the
        // name of the earlier bus for the message.
        if (!added) {
            *error = L"the data set " + id + L" is named more than once (the buses " +
                     Quote(seen->second) + L" and " + Quote(e.spec.name) + L")";
            return false;
        }
        // The ID's own text, not a number formatted again, because it must match the child
        // container's name as written.
        e.storage = id;
        xmlNode* info = doc.SelectSingleNode(L"./BUSINFO", bus);
        if (!info) {
            *error = L"the bus " + Quote(e.spec.name) + L" has no BUSINFO";
            return false;
        }
        GetAttributeText(info, L"DATATYPE", e.spec.dataType);
        GetAttributeText(info, L"CHILDTYPE", e.spec.childType);
        int64_t b = 0;
        // A width that is missing, unreadable or outside 1 to 2147483647 leaves the BusSpec's
        // initial value; the upper bound keeps the cast to int32_t exact.
        if (GetAttributeText(info, L"DATA", bits) && platform::ParseInt64Exact(bits, b) && b > 0 &&
            b <= 0x7FFFFFFF)
            e.spec.bits = static_cast<int32_t>(b);
        e.hasRate = GetAttributeText(info, L"FREQUENCY", rate) && ReadRate(rate, &e.spec.rate);
        out.push_back(std::move(e));
    }
    *entries = std::move(out);
    return true;
}

ReadOutcome ReadExportFile(const std::wstring& path, IDataManagerFactory* factory,
                           std::vector<RestoredBus>* buses,
                           const std::function<bool()>& cancelled) {
    buses->clear();
    // `root` owns the container until ReadExportStorage has returned.
    StoragePtr root(OpenZipStorage(path.c_str()));
    if (!root) return ReadOutcome{false, L"the file is no data export (no zip container)"};
    return ReadExportStorage(root.get(), factory, buses, cancelled);
}

ReadOutcome ReadExportStorage(IOVStorage* root, IDataManagerFactory* factory,
                              std::vector<RestoredBus>* buses,
                              const std::function<bool()>& cancelled) {
    buses->clear();
    std::wstring text, error;
    if (!ReadTextStream(root, L"BusInfo.XML", text))
        return ReadOutcome{false, L"the file has no stream BusInfo.XML"};
    std::vector<ExportEntry> entries;
    if (!ParseBusInfo(text, &entries, &error)) return ReadOutcome{false, error};

    // Every refusal from here on goes through this: clearing the list drops the references of the
    // buses restored so far.
    auto fail = [&](std::wstring why) {
        buses->clear();
        return ReadOutcome{false, std::move(why)};
    };
    for (const ExportEntry& e : entries) {
        // Cancelling is noticed between two buses, not within the restoring of one.
        if (cancelled && cancelled()) return fail(L"the load was cancelled");
        IOVStorage* child = nullptr;
        if (!root->OpenStorage(e.storage.c_str(), &child) || !child)
            return fail(L"the file holds no data of the bus " + Quote(e.spec.name));
        StoragePtr childPtr(child);
        IReadDataManager* reader = nullptr;
        if (!factory->CreateReadDataManager(nullptr, &reader, 0) || !reader)
            return fail(L"the data manager cannot make a reader");
        uint32_t id = 0;
        if (!reader->Serialize(child, kRestoreRequest) || !reader->GetId(&id) || id == 0) {
            std::wstring why;
            AsFactoryExt(factory)->GetLastError(&why);
            return fail(L"the data of the bus " + Quote(e.spec.name) + L" cannot be restored" +
                        (why.empty() ? L"" : L": " + why));
        }
        // The reference that came with the new reader passes to the bus, which closes it when it
        // goes.
        RestoredBus b{e.spec, DataSetRef::Adopt(factory, id, reader)};
        // Only a bus whose list entry gave no usable FREQUENCY takes the rate from its restored
        // data set.
        if (!e.hasRate) DescriptionRate(reader, &b.spec.rate);
        buses->push_back(std::move(b));
    }
    // A second pass, reached only when every bus has been restored.
    for (RestoredBus& b : *buses) {
        b.data->Reset();
        b.data->UpdateTo(0);
    }
    return ReadOutcome{true, {}};
}

}  // namespace haldor
