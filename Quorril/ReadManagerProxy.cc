/*
 * Stands in for a data set's reader until a restore reveals which kind was saved. A load request
 * reaches Restore through Serialize; Restore reads "SerializeInfo.xml", has MakeReader create the
 * data set, lets the new reader restore itself and then stores it in inner_. Reader calls and save
 * requests load that pointer and pass straight on. While it is null they fail, most of them
 * through Empty(), which records the reason. A whole restore must therefore come before a ranged
 * restore, a save or a read.
 */
#include "Quorril/ReadManagerProxy.h"

#include "Quorril/DataManagerFactory.h"
#include "Quorril/LastError.h"
#include "Quorril/SavedText.h"
#include "common/SerializeInfo.h"
#include "platform/number.h"

namespace Orvane3 {
namespace {

BOOL Empty() {
    return Fail(L"the reader was not restored: it stands for no data set");
}

}  // namespace

// Expands to two statements and carries its own semicolons, which is why the bodies below have
// none. The pointer is loaded once, so the test and the call see the same value even when Detach
// stores null in between.
#define PASS_ON(call)                                          \
    if (IReadDataManager* inner = Inner()) return inner->call; \
    return Empty();

// The forwarding methods add no checks of their own: arguments, results and error reasons are
// those of the inner reader.
BOOL CReadManagerProxy::IsValid(int reserved){
    PASS_ON(IsValid(reserved))} BOOL CReadManagerProxy::GetValue(const void* mask, int64_t position,
                                                                 void* value){
    PASS_ON(GetValue(mask, position, value))} BOOL CReadManagerProxy::NextRun(const void* mask,
                                                                              int64_t* position,
                                                                              void* value){
    PASS_ON(NextRun(mask, position, value))} BOOL CReadManagerProxy::PrevRun(const void* mask,
                                                                             int64_t* position,
                                                                             void* value){
    PASS_ON(PrevRun(mask, position, value))} BOOL CReadManagerProxy::GetRunCount(uint64_t* count){
    PASS_ON(GetRunCount(count))} BOOL CReadManagerProxy::GetEnd(int64_t* end){
    PASS_ON(GetEnd(end))} BOOL CReadManagerProxy::GetRangeMinMax(const void* mask, int64_t begin,
                                                                 int64_t end, ValueBuffer* buffer){
    PASS_ON(GetRangeMinMax(mask, begin, end, buffer))} BOOL
    CReadManagerProxy::FindRun(int64_t position, uint64_t* run){
        PASS_ON(FindRun(position, run))} BOOL CReadManagerProxy::GetRunPosition(uint64_t run,
                                                                                int64_t* position){
        PASS_ON(GetRunPosition(run, position))} BOOL
    CReadManagerProxy::GetValueName(uint32_t category, const uint64_t* value, std::wstring* name){
        PASS_ON(GetValueName(category, value,
                             name))} BOOL CReadManagerProxy::GetRunValue(uint64_t run, void* value){
        PASS_ON(GetRunValue(run, value))} BOOL CReadManagerProxy::GetInfo(std::wstring* info){
        PASS_ON(GetInfo(info))} BOOL CReadManagerProxy::Query(const wchar_t* request,
                                                              std::wstring* answer){
        PASS_ON(Query(request, answer))} BOOL CReadManagerProxy::GetLast(int64_t* position,
                                                                         void* value){
        PASS_ON(GetLast(position, value))} BOOL CReadManagerProxy::SetSource(uint32_t key,
                                                                             uint32_t source){
        PASS_ON(SetSource(key, source))} BOOL CReadManagerProxy::UpdateTo(int64_t position){
        PASS_ON(UpdateTo(position))} BOOL CReadManagerProxy::Reset(){PASS_ON(Reset())} BOOL
    CReadManagerProxy::Configure(const wchar_t* text){PASS_ON(Configure(text))}
#undef PASS_ON

BOOL CReadManagerProxy::GetId(uint32_t* id) {
    // An empty proxy has no id; the factory relies on that when it looks for the proxy of an id.
    IReadDataManager* inner = Inner();
    // Plain FALSE instead of Empty(): a search over proxies that meets an empty one leaves the
    // last error as it was.
    return inner ? inner->GetId(id) : FALSE;
}

// Splits requests by mode: saving needs an inner reader, loading may create one. A request of
// neither mode gives FALSE with no reason recorded here.
BOOL CReadManagerProxy::Serialize(IOVStorage* storage, const wchar_t* request) {
    // A null request gets mode -1 without being parsed.
    const int64_t mode = request ? GetSerializeMode(request) : -1;
    if (IsSaveMode(mode)) {
        if (IReadDataManager* inner = Inner()) return inner->Serialize(storage, request);
        return Empty();
    }
    if (IsLoadMode(mode)) return Restore(storage, request);
    return FALSE;
}

// Tells two restores apart by the range in the request. A whole restore builds a new data set and
// publishes it as the last step, so a failure on the way leaves inner_ as it was.
BOOL CReadManagerProxy::Restore(IOVStorage* storage, const wchar_t* request) {
    if (!storage) return Fail(L"no container to restore from");
    // Both start at 0, so a request that sets neither counts as a whole restore.
    int64_t begin = 0, end = 0;
    GetSerializeValue(request, L"BEGIN", begin);
    GetSerializeValue(request, L"END", end);
    // BEGIN 100 with END 200 is a ranged restore and needs the reader an earlier whole restore
    // made; BEGIN 100 with END 100 is an empty range and takes the whole path below.
    if (begin != end) {
        if (IReadDataManager* inner = Inner()) return inner->Serialize(storage, request);
        return Empty();
    }
    std::wstring info, error;
    // A missing stream and a refused one are told apart: the first gets a fixed text, the second
    // passes on the reason the reading gave.
    switch (ReadTextStreamChecked(storage, L"SerializeInfo.xml", info, &error)) {
        case StreamRead::kMissing:
            return Fail(L"the container holds no \"SerializeInfo.xml\"");
        case StreamRead::kRefused:
            return Fail(std::move(error));
        case StreamRead::kRead:
            break;
    }
    CXMLDOMDocumentHelpPtr doc;
    int64_t saved_mode = 0;
    // The mode is read before MakeReader runs, so a text without it fails while there is no new
    // data set to close again.
    if (!doc.LoadXmlTextToDocument(info) ||
        !SelectInt64(doc, L"/SERIALIZE_INFO/SERIALIZE_MODE", saved_mode))
        return Fail(L"\"SerializeInfo.xml\" gives no SERIALIZE_MODE");
    IReadDataManager* made = MakeReader(info);
    // No reason is added here, since it would cover the more exact one MakeReader records when it
    // refuses the text.
    if (!made) return FALSE;
    uint32_t id = 0;
    // Fetched before the restore because the failure path below needs the id to close the data
    // set.
    made->GetId(&id);
    // The saver's SERIALIZE_MODE reaches the new reader as the TYPE of its restore.
    std::wstring passed = request;
    CXMLDOMDocumentHelpPtr req;
    if (req.LoadXmlTextToDocument(request)) {
        xmlNode* root = req.GetDocumentElement();
        std::wstring type;
        // A request that does not parse, or whose root has no TYPE, is handed on unchanged.
        if (root && GetAttributeText(root, L"TYPE", type)) {
            AddAttribute(root, L"TYPE", platform::FormatInt(saved_mode));
            passed = req.GetXml(FALSE);
        }
    }
    if (!made->Serialize(storage, passed.c_str())) {
        // Nothing half restored stays: the new data set goes again, keeping the reason.
        const std::wstring reason = LastErrorText();
        TheFactory().CloseDataManager(id);
        return Fail(reason.empty() ? L"the saved data set cannot be restored" : reason);
    }
    serializeMode_ = saved_mode;
    // The release store pairs with the acquire load in Inner(): a thread that sees the pointer
    // also sees the data set as the restore left it.
    inner_.store(made, std::memory_order_release);
    return TRUE;
}

// Maps READDATAMANAGER_TYPE to a factory call: 0 a reader without widths, 1 a plain data set, 2 a
// buffered one. These numbers are not those of DataSetType, where plain is 0 and buffered is 1, so
// the two must not be mixed.
IReadDataManager* CReadManagerProxy::MakeReader(const std::wstring& serializeInfo) {
    CXMLDOMDocumentHelpPtr doc;
    int64_t type = -1;
    if (!doc.LoadXmlTextToDocument(serializeInfo) ||
        !SelectInt64(doc, L"/SERIALIZE_INFO/READDATAMANAGER_TYPE", type)) {
        Fail(L"\"SerializeInfo.xml\" gives no READDATAMANAGER_TYPE");
        return nullptr;
    }
    CDataManagerFactory& factory = TheFactory();
    IReadDataManager* reader = nullptr;
    // Returns before the widths are looked up, so a text of type 0 may lack them.
    if (type == 0) return factory.NewReadDataManager(&reader) ? reader : nullptr;
    if (type != 1 && type != 2) {
        Fail(L"READDATAMANAGER_TYPE " + platform::FormatInt(type) + L" names no kind of reader");
        return nullptr;
    }
    uint32_t data_width = 0, index_width = 0;
    // Both widths must be present and fit 32 unsigned bits; whether the factory accepts their
    // values is left to the create call.
    if (!SelectUInt32(doc, L"/SERIALIZE_INFO/DATA_WIDTH", data_width) ||
        !SelectUInt32(doc, L"/SERIALIZE_INFO/INDEX_WIDTH", index_width)) {
        Fail(L"\"SerializeInfo.xml\" gives no valid DATA_WIDTH and INDEX_WIDTH");
        return nullptr;
    }
    // Both calls take the index width first and the data width second; the two have the same type,
    // so a swap would compile unnoticed.
    const BOOL made = type == 2
                          ? factory.CreateBufferedDataManager(index_width, data_width, &reader)
                          : factory.CreatePlainDataManager(index_width, data_width, &reader);
    return made ? reader : nullptr;
}

}  // namespace Orvane3
