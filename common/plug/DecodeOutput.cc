/*
 * Ties together the three managers of one data set: runs go in through the writer, the end comes
 * from the direct reader, and run counts and updates go through the chained reader. Before Attach
 * has stored the managers, calls answer FALSE or 0 or do nothing. The lock guards the two texts
 * and stays held while a text is handed to its manager, so the stored and the passed text change
 * together.
 */
#include "common/plug/DecodeOutput.h"

using namespace Orvane3;

BOOL CDecodeOutput::Attach(IReadDataManager* direct, IWriteDataManager* writer,
                           IReadDataManager* chained) {
    // Nothing is stored unless all three are given, so a set writer_ implies that the other two
    // are set as well.
    if (!direct || !writer || !chained) return FALSE;
    direct_ = direct;
    writer_ = writer;
    chained_ = chained;
    direct->GetId(&directId_);
    chained->GetId(&chainedId_);
    return writer->Initialize(
        L"<WRITE_DATAMANAGER_INFO><DEFAULTVALUE>0</DEFAULTVALUE><STOREMODE>1</STOREMODE>"
        L"</WRITE_DATAMANAGER_INFO>");
}

BOOL CDecodeOutput::SetDescription(const std::wstring& text) {
    std::lock_guard lock(textLock_);
    description_ = text;
    return writer_ ? writer_->SetInfo(text.c_str()) : FALSE;
}

std::wstring CDecodeOutput::ProcessorInfo(const std::wstring& sourcesInfo, BOOL withPath) {
    std::wstring text = L"<PROCESSORINFO>";
    if (withPath) text += std::wstring(L"<PATH>") + kDecodeIndexPath + L"</PATH>";
    text += L"<INFO><OPERATIONINFO NAME=\"OPERATION_INFO\"><DECODE NAME=\"DECODE_INFO\" TYPE=\"\">";
    text += sourcesInfo;
    text += L"</DECODE></OPERATIONINFO></INFO></PROCESSORINFO>";
    return text;
}

BOOL CDecodeOutput::Configure(const std::wstring& sourcesInfo, BOOL withPath) {
    std::lock_guard lock(textLock_);
    processor_ = ProcessorInfo(sourcesInfo, withPath);
    return chained_ ? chained_->Configure(processor_.c_str()) : FALSE;
}

BOOL CDecodeOutput::Append(int64_t previous, int64_t position, DecodeCode value) {
    return writer_ ? writer_->Append(previous, position, &value) : FALSE;
}

BOOL CDecodeOutput::CopyFrom(uint32_t sourceId, int64_t begin, int64_t end) {
    return writer_ ? writer_->CopyFrom(sourceId, begin, end) : FALSE;
}

void CDecodeOutput::Clear() {
    if (writer_) writer_->Clear();
    if (chained_) chained_->Reset();
}

BOOL CDecodeOutput::GetEnd(int64_t* end) const {
    return direct_ ? direct_->GetEnd(end) : FALSE;
}

uint64_t CDecodeOutput::GetRunCount() const {
    uint64_t count = 0;
    // A failed query counts as no runs, so a caller cannot tell it from an empty output.
    if (!chained_ || !chained_->GetRunCount(&count)) return 0;
    return count;
}

void CDecodeOutput::UpdateTo(int64_t position) {
    if (chained_) chained_->UpdateTo(position);
}

void CDecodeOutput::ResetChain() {
    if (chained_) chained_->Reset();
}
