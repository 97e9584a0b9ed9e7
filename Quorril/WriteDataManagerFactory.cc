/*
 * Builds a data set in two steps around one RunStore. Create checks the widths and type, then
 * makes the store and a write manager on it; CreateReader puts a direct reader on that same store.
 * Create must come first, and each successful Create serves at most one successful CreateReader,
 * because that call empties the store pointer it depends on.
 */
#include "Quorril/WriteDataManagerFactory.h"

#include "Quorril/DirectReader.h"
#include "Quorril/LastError.h"
#include "Quorril/WriteDataManager.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3 {

std::wstring DefaultDataInfo(uint32_t index_width, uint32_t data_width) {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"DATAINFO");
    AddAttribute(root, L"INDEXWIDTHOFBYTE", platform::FormatUInt(index_width));
    AddAttribute(root, L"DATAWIDTHOFBYTE", platform::FormatUInt(data_width));
    return doc.GetXml(FALSE);
}

BOOL CWriteDataManagerFactory::Create(uint32_t id, uint32_t index_width, uint32_t data_width,
                                      int32_t type, int32_t store_mode) {
    // Dropping the earlier store and writer before the checks means a refused Create leaves both
    // null, so GetWriter and CreateReader then return FALSE instead of handing out the previous
    // data set.
    NewHolders();
    writer_ = nullptr;
    if (index_width != kIndexWidth) {
        SetLastError(L"INDEX_WIDTH " + platform::FormatUInt(index_width) +
                     L" is not allowed: positions are 8 bytes wide");
        return FALSE;
    }
    if (data_width > kMaxDataWidth) {
        SetLastError(L"DATA_WIDTH " + platform::FormatUInt(data_width) + L" exceeds " +
                     platform::FormatUInt(kMaxDataWidth) + L" bytes");
        return FALSE;
    }
    if (type != kPlainType && type != kBufferedType) {
        SetLastError(L"TYPE " + platform::FormatInt(type) + L" names no kind of data set");
        return FALSE;
    }
    store_ = std::make_shared<RunStore>(index_width, data_width, type, store_mode);
    store_->SetInfo(DefaultDataInfo(index_width, data_width));
    if (type == kPlainType)
        writer_ = new CWriteDataManager(id, store_);
    else
        writer_ = new CWriteDataManagerEx(id, store_);
    id_ = id;
    return TRUE;
}

BOOL CWriteDataManagerFactory::GetWriter(IWriteDataManager** writer) {
    // With no writer, a non-null argument still receives null.
    if (writer) *writer = writer_;
    return writer_ ? TRUE : FALSE;
}

BOOL CWriteDataManagerFactory::CreateReader(IReadDataManager** reader) {
    if (!writer_ || !store_) return FALSE;
    IReadDataManager* made = MakeDirectReader(id_, store_);
    if (!made) {
        writer_ = nullptr;
        return FALSE;
    }
    if (reader) *reader = made;
    // Only the builder's reference goes: the write manager keeps its own shared pointer to the
    // store, and writer_ stays set for GetWriter.
    ReleaseHolders();
    return TRUE;
}

BOOL CWriteDataManagerFactory::NewHolders() {
    store_.reset();
    return TRUE;
}

BOOL CWriteDataManagerFactory::ReleaseHolders() {
    store_.reset();
    return TRUE;
}

}  // namespace Orvane3
