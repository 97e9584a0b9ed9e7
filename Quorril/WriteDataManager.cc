/*
 * Fills a RunStore with runs, each a value that holds from a begin to an end position, and passes
 * new positions on to the data sets that depend on it. Initialize settles the store mode, makes or
 * keeps the index and data arrays and empties the store; Append and CopyFrom then add runs. In the
 * buffer modes the arrays are views of a caller's buffer, so Finish first computes where they lie
 * and then runs Initialize over that layout. The buffered variant also keeps a change index over
 * the values.
 */
#include "Quorril/WriteDataManager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "Quorril/ChainedReadManager.h"
#include "Quorril/DataManagerFactory.h"
#include "Quorril/DirectReader.h"
#include "Quorril/LastError.h"
#include "Quorril/SavedText.h"
#include "platform/number.h"

namespace Orvane3 {
namespace {

// Relies on the numeric order of the store modes: a mode whose arrays own their storage must stay
// below kBufferArray.
bool IsBufferMode(int32_t mode) {
    return mode >= static_cast<int32_t>(kBufferArray);
}

}  // namespace

// Members are initialised in the order the class declares them, so store_ has to be declared after
// the fields read through `store`; moved from earlier, `store` would already be empty.
CWriteDataManagerBase::CWriteDataManagerBase(uint32_t id, std::shared_ptr<RunStore> store)
    : id_(id),
      indexWidth_(store->index_width),
      dataWidth_(store->data_width),
      storeMode_(store->made_store_mode),
      store_(std::move(store)) {}

BOOL CWriteDataManagerBase::SetInfo(const wchar_t* info) {
    store_->SetInfo(info ? info : L"");
    return TRUE;
}

BOOL CWriteDataManagerBase::Initialize(const wchar_t*) {
    return Fail(L"The method or operation is not implemented.");
}

BOOL CWriteDataManagerBase::Append(int64_t, int64_t, const void*) {
    return Fail(L"The method or operation is not implemented.");
}

BOOL CWriteDataManagerBase::CopyFrom(uint32_t, int64_t, int64_t) {
    return Fail(L"The method or operation is not implemented.");
}

BOOL CWriteDataManagerBase::Clear() {
    return Fail(L"The method or operation is not implemented.");
}

BOOL CWriteDataManagerBase::Finish(void* buffer, int64_t size) {
    // At most one of these three tests matches; in the other modes buffer and size are not used.
    if (storeMode_ == kCrossBufferArray && !SetCrossLayout(size, buffer)) return FALSE;
    if (storeMode_ == kBufferArrayData && !SetDataFirstLayout(size, buffer)) return FALSE;
    if (storeMode_ == kBufferArray && !SetIndexFirstLayout(size, buffer)) return FALSE;
    // Null keeps storeMode_, so the arrays are made for the layout just computed.
    const BOOL ok = Initialize(nullptr);
    int64_t end = 0;
    // The last index entry is the end of the last run. An empty index or a failed Initialize
    // publishes 0.
    if (IOVArray* index = store_->Index(); ok && index && index->Size() > 0) index->Back(&end);
    store_->PublishEnd(end);
    return ok;
}

BOOL CWriteDataManagerBase::UpdateDependents(int64_t position) {
    CDataManagerFactory& factory = TheFactory();
    BOOL result = TRUE;
    for (uint32_t id : factory.CollectDependents(id_)) {
        IReadDataManager* reader = nullptr;
        // A dependent that cannot be opened is passed over and does not make the result FALSE.
        if (!factory.OpenReadDataManager(id, &reader)) continue;
        if (auto* chained = dynamic_cast<CReadDataManager*>(reader))
            chained->CallProcessor([&](IDataProcessor* processor) {
                // UpdateTo stands first so that it still runs after an earlier dependent has
                // failed; with the operands swapped, one failure would leave the later ones
                // behind.
                result = processor->UpdateTo(position) && result;
            });
        factory.CloseDataManager(id);
    }
    return result ? TRUE : FALSE;
}

BOOL CWriteDataManagerBase::ResetDependents() {
    CDataManagerFactory& factory = TheFactory();
    for (uint32_t id : factory.CollectDependents(id_)) {
        IReadDataManager* reader = nullptr;
        if (!factory.OpenReadDataManager(id, &reader)) continue;
        if (auto* chained = dynamic_cast<CReadDataManager*>(reader))
            chained->CallProcessor([](IDataProcessor* processor) { processor->Reset(); });
        factory.CloseDataManager(id);
    }
    return FALSE;
}

BOOL CWriteDataManagerBase::CreateDataArray() {
    // Handing back the store's own array lets CreateArrays find equal pointers and skip the
    // replacement.
    if (KeepArrays()) {
        newData_ = store_->DataHolder()->Get();  // the arrays in use, cleared afterwards
        return TRUE;
    }
    newData_.reset(arrayFactory_->Create(dataWidth_, static_cast<uint32_t>(storeMode_), dataBase_,
                                         runCount_ * std::max(dataWidth_, 1u), indexWidth_));
    return newData_ ? TRUE : Fail(L"no array of store mode " + platform::FormatInt(storeMode_));
}

BOOL CWriteDataManagerBase::CreateIndexArray() {
    if (KeepArrays()) {
        newIndex_ = store_->IndexArray();
        return TRUE;
    }
    // One entry more than there are values, for the end of the last run: 3 runs with 8-byte
    // entries take 4 * 8 = 32 bytes.
    newIndex_.reset(arrayFactory_->Create(indexWidth_, static_cast<uint32_t>(storeMode_),
                                          indexBase_, (runCount_ + 1) * indexWidth_,
                                          std::max(dataWidth_, 1u)));
    return newIndex_ ? TRUE : Fail(L"no array of store mode " + platform::FormatInt(storeMode_));
}

BOOL CWriteDataManagerBase::CreateArrays() {
    // Both arrays are made before either enters the store, so when the second fails the store
    // still has its earlier pair.
    const BOOL ok = CreateDataArray() && CreateIndexArray();
    if (ok && (newIndex_ != store_->IndexArray() || newData_ != store_->DataHolder()->Get()))
        store_->ReplaceArrays(std::move(newIndex_), std::move(newData_));
    // Lets go of what a failed attempt made and of the extra references to kept arrays.
    newData_.reset();
    newIndex_.reset();
    if (ok) arraysMode_ = storeMode_;
    return ok;
}

bool CWriteDataManagerBase::KeepArrays() const {
    // Arrays of their own are emptied and used again; views of a caller's buffer are remade.
    return !IsBufferMode(storeMode_) && arraysMode_ == storeMode_ && store_->HasArrays();
}

// Text that does not load, or has no STOREMODE, counts as success; a bad STOREMODE fails and
// leaves storeMode_ as it was.
BOOL CWriteDataManagerBase::ParseWriteInfo(const wchar_t* info) {
    if (!info) return TRUE;
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(info)) return TRUE;  // no description: the mode stays
    std::wstring text;
    if (!SelectText(doc, L"/WRITE_DATAMANAGER_INFO/STOREMODE", text)) return TRUE;
    int64_t mode = 0;
    if (!ParseInt64Text(text, mode)) return Fail(L"STOREMODE \"" + text + L"\" is no number");
    // Tested in 64 bits, before the cast: 4294967297 would otherwise narrow to 1.
    if (mode < kAutoVectorArray || mode > kCrossBufferArray)
        return Fail(L"STOREMODE " + platform::FormatInt(mode) + L" names no array kind");
    // The mode may change among buffer layouts or among arrays with storage of their own, but not
    // from one group to the other.
    if (IsBufferMode(static_cast<int32_t>(mode)) != IsBufferMode(store_->made_store_mode))
        return Fail(L"STOREMODE " + platform::FormatInt(mode) +
                    L" does not fit a data set made with store mode " +
                    platform::FormatInt(store_->made_store_mode));
    storeMode_ = static_cast<int32_t>(mode);
    return TRUE;
}

bool CWriteDataManagerBase::SetLayout(int64_t size, void* buffer, int32_t mode) {
    const uint64_t iw = indexWidth_, dw = std::max(dataWidth_, 1u);
    // The size test also turns away negative sizes and keeps the unsigned subtraction below from
    // wrapping.
    if (!buffer || size < static_cast<int64_t>(iw)) {
        Fail(L"the buffer holds no run layout (" + platform::FormatInt(size) + L" bytes)");
        return false;
    }
    // N runs need N + 1 index entries and N values: the end entry lies inside the buffer.
    const uint64_t n = (static_cast<uint64_t>(size) - iw) / (iw + dw);
    auto* base = static_cast<std::byte*>(buffer);
    runCount_ = n;
    // With 8-byte index entries, 4-byte values and 50 bytes, n is (50 - 8) / 12 = 3; 44 bytes are
    // used and 6 left over. The values start at byte 8 in the crossed layout, at 0 (index at 12)
    // with data first, and at 32 with the index first. Under 20 bytes, n is 0.
    if (mode == kCrossBufferArray) {
        indexBase_ = base;
        dataBase_ = base + iw;
    } else if (mode == kBufferArrayData) {
        dataBase_ = base;
        indexBase_ = base + n * dw;
    } else {
        indexBase_ = base;
        dataBase_ = base + (n + 1) * iw;
    }
    return true;
}

BOOL CWriteDataManagerBase::SetCrossLayout(int64_t size, void* buffer) {
    return SetLayout(size, buffer, kCrossBufferArray) ? TRUE : FALSE;
}

BOOL CWriteDataManagerBase::SetDataFirstLayout(int64_t size, void* buffer) {
    return SetLayout(size, buffer, kBufferArrayData) ? TRUE : FALSE;
}

BOOL CWriteDataManagerBase::SetIndexFirstLayout(int64_t size, void* buffer) {
    return SetLayout(size, buffer, kBufferArray) ? TRUE : FALSE;
}

// ---- the plain write manager

BOOL CWriteDataManager::Initialize(const wchar_t* info) {
    // CreateArrays reads the mode that ParseWriteInfo sets. Clear comes last because kept arrays
    // still hold the earlier runs.
    if (!ParseWriteInfo(info) || !CreateArrays()) return FALSE;
    std::wstring error;
    if (!store_->Clear(&error)) return Fail(std::move(error));
    return TRUE;
}

BOOL CWriteDataManager::Append(int64_t begin, int64_t end, const void* value) {
    // A refusal here is not yet a failure: AppendRun gets the same run, or the null value, and
    // supplies the error text if it fails too.
    if (value && store_->TryAppendRun(begin, end, value)) [[likely]]
        return TRUE;
    return AppendSlow(begin, end, value);
}

BOOL CWriteDataManager::AppendSlow(int64_t begin, int64_t end, const void* value) {
    std::wstring error;
    if (!store_->AppendRun(begin, end, value, &error)) return Fail(std::move(error));
    return TRUE;
}

// Walks the source run by run from `from` and appends each piece, cut off at `to`.
BOOL CWriteDataManager::CopyFrom(uint32_t source, int64_t from, int64_t to) {
    CDataManagerFactory& factory = TheFactory();
    IReadDataManager* reader = nullptr;
    if (!factory.OpenReadDataManager(source, &reader))
        return Fail(L"data set " + platform::FormatUInt(source) + L" cannot be opened");
    // A source of stored runs must hold cells of this data set's size.
    if (auto* direct = dynamic_cast<CReadDataManagerImp*>(reader);
        direct && direct->Store()->cell_size != store_->cell_size) {
        // Every return after a successful open has to close the source first.
        factory.CloseDataManager(source);
        return Fail(L"data set " + platform::FormatUInt(source) +
                    L" holds values of another width");
    }
    const uint32_t cell = store_->cell_size;
    // With all mask bits set, a difference in any bit of the cell counts as a change.
    std::vector<std::byte> mask(cell, std::byte{0xFF}), value(cell), next(cell);
    BOOL ok = TRUE;
    int64_t p = from;
    if (from < to && reader->GetValue(mask.data(), p, value.data())) {
        while (p < to) {
            int64_t q = p;
            // NextRun gets the present value in `next` and leaves there the value that holds from
            // q on, which the swap below makes current.
            std::memcpy(next.data(), value.data(), cell);
            // Without the test on q, a reader that does not advance would keep the loop running
            // forever. Stopping here is not an error.
            if (!reader->NextRun(mask.data(), &q, next.data()) || q <= p) break;
            const int64_t e = std::min(q, to);
            // Pieces the store already covers are skipped. Copying 10 to 50 into a store that ends
            // at 30, with source changes at 30 and 70, skips 10 to 30 and appends 30 to min(70,
            // 50) = 50.
            if (e > store_->DataEnd() && !Append(p, e, value.data())) {
                ok = FALSE;
                break;
            }
            p = q;
            value.swap(next);
        }
    }
    factory.CloseDataManager(source);
    return ok;
}

BOOL CWriteDataManager::Clear() {
    std::wstring error;
    if (!store_->Clear(&error)) return Fail(std::move(error));
    return TRUE;
}

// ---- the buffered write manager

BOOL CWriteDataManagerEx::Initialize(const wchar_t* info) {
    // Must come first: the change index is built on the data holder, which gets its array here.
    if (!CWriteDataManager::Initialize(info)) return FALSE;
    return CreateBufferManager();
}

BOOL CWriteDataManagerEx::CreateBufferManager() {
    if (store_->Buffer()) return TRUE;  // emptied with the arrays
    std::unique_ptr<IDataBufferManager> buffer =
        CreateDataBufferManager(dataWidth_, store_->DataHolder());
    if (!buffer)
        return Fail(L"a buffered data set holds values of at most 8 bytes, not " +
                    platform::FormatUInt(dataWidth_));
    store_->ReplaceBuffer(std::move(buffer));
    return TRUE;
}

BOOL CWriteDataManagerEx::Finish(void* buffer, int64_t size) {
    if (!CWriteDataManagerBase::Finish(buffer, size)) return FALSE;
    if (!IsBufferMode(storeMode_)) return TRUE;
    // The change index learns the values of the adopted buffer, so that masked searches see
    // its changes.
    IDataBufferManager* changes = store_->Buffer();
    IOVArray* data = store_->Data();
    if (!changes || !data) return TRUE;
    try {
        // Room for all values is requested before the loop, which then adds them in run order.
        changes->Reserve(data->Size());
        std::vector<std::byte> cell(store_->cell_size);
        for (uint64_t i = 0; i < data->Size(); ++i) changes->Append(data->GetAt(i, cell.data()));
    } catch (const std::exception&) {
        // A partly filled index would miss changes, so it is emptied. The adopted arrays and the
        // published end stay, although Finish returns FALSE.
        changes->Clear();
        return Fail(L"no memory left for the change index of the buffer");
    }
    return TRUE;
}

}  // namespace Orvane3
