// A processor's configuration text (the INFO element of its PROCESSORINFO) and the description
// of its source, both outside input.  The first byte picks the processor (its value modulo 4:
// 0 bus split, 1 decoded-data index, 2 analog index, 3 time adjust); the rest is the
// configuration, then, after the first NUL byte, the source's description.  The processor is
// bound to a small source with that description, configured, and read through every slot.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "DataProcess/Bexlan/TimeAdjustProcessor.h"
#include "DataProcess/Logic/Crandel/AnalogProcessor.h"
#include "DataProcess/Logic/Fennick/IndexProcessor.h"
#include "DataProcess/Logic/Marrisk/SplitProcessor.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace {

using namespace Orvane3;

IDataManagerFactory* Factory() {
    static platform::Library library;
    static IDataManagerFactory* factory = [] {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        return LoadDataManagerFactory(library);
    }();
    return factory;
}

std::unique_ptr<procfw::CDataProcessor> Make(uint8_t which) {
    switch (which % 4) {
        case 0:
            return std::make_unique<marrisk::CDataProcessor>(Factory());
        case 1:
            return std::make_unique<fennick::CDataProcessor>(Factory());
        case 2:
            return std::make_unique<crandel::CAnalogDataProcessor>(Factory());
        default:
            return std::make_unique<bexlan::CDataProcessor>(Factory());
    }
}

void ReadEverything(IDataProcessor& p) {
    uint64_t value[2] = {};
    uint64_t mask[2] = {~uint64_t{0}, ~uint64_t{0}};
    int64_t position = 0;
    for (int k = 0; k < 64 && p.NextRun(mask, &position, value); ++k) mask[0] = 3;
    p.PrevRun(mask, &position, value);
    p.GetValue(mask, 5, value);
    uint64_t cell = 3;
    p.GetRunCount(&cell);
    p.FindRun(7, &cell);
    int64_t end = 2;
    p.GetRunPosition(1, &end);
    p.GetEnd(&end);
    p.GetLast(&end, value);
    std::wstring text;
    p.GetInfo(&text);
    p.Query(L"PACKETCOUNT", &text);
    p.GetValueName(3, value, &text);
    MinMax range{};
    ValueBuffer buffer{kMinMaxBufferKind, sizeof range, &range};
    p.GetRangeMinMax(mask, 0, 100, &buffer);
    p.GetRangeMinMax(mask, 40, 41, &buffer);
    p.IsValid(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IDataManagerFactory* factory = Factory();
    if (!factory || size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = bytes.find('\0');
    const std::wstring config = platform::Utf8ToWide(bytes.substr(0, split));
    const std::wstring description =
        split == std::string::npos ? std::wstring() : platform::Utf8ToWide(bytes.substr(split + 1));

    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;
    if (!factory->CreateWriteDataManager(L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH>"
                                         L"<DATA_WIDTH>8</DATA_WIDTH><TYPE>1</TYPE>"
                                         L"</WRITE_DATAMANAGER_INFO>",
                                         &reader, &writer))
        return 0;
    uint32_t id = 0;
    reader->GetId(&id);
    writer->Initialize(nullptr);
    if (!description.empty()) writer->SetInfo(description.c_str());
    const uint64_t values[] = {0x5, 0x100000002, 0x2FFFFFFFF, 0x8000000000000001, 0xFF};
    int64_t at = 0;
    for (int i = 0; i < 40; ++i, at += 1 + i % 3)
        writer->Append(at, at + 1 + i % 3, &values[i % 5]);
    {
        std::unique_ptr<procfw::CDataProcessor> p = Make(data[0]);
        p->SetSource(0, id);
        p->UpdateTo(INT64_MAX);
        p->Configure(config.c_str());
        p->UpdateTo(60);
        p->UpdateTo(0);
        ReadEverything(*p);
        p->SetSource(0, id);  // the description read again
        p->Reset();
        ReadEverything(*p);
    }
    factory->CloseDataManager(id);
    return 0;
}
