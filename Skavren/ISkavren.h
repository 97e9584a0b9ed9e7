// The data exporter "Skavren.so": writes a range of one captured data set to a byte stream, as
// CSV text or as little-endian binary values, with or without the sample position of each
// value.  A user binds the library by name, makes the object with CreateDataExportObject, hands
// it a reader (SetSource, borrowed) and calls Export once per range; the caller owns and closes
// the stream.
//
// The export request is an XML text whose attributes are looked up anywhere in it:
//   INDEXBEGIN, INDEXEND   the range [begin, end) (absent: 0 and the data end)
//   EXPORTTYPE             "BIN" (default) or "CSV", compared exactly
//   HASINDEX               nonzero (default 1): one record per run with its position; 0: one
//                          value per sample
//   DATATYPE               the change mask (default all bits; a 32-bit number, zero-extended
//                          for 8-byte values)
//   FIRSTEXPORT            "0" continues the previous export of the same object and form
//                          (with-index forms only): no header, records after the last one
//   INDEXCAPTION, DATACAPTION   the CSV header's captions (written in code page 936)
// The widths come from the data description: INDEXWIDTHOFBYTE / DATAWIDTHOFBYTE, else TIME / 8
// and DATA / 8; each must be 1, 2, 4 or 8.
//
// Export answers TRUE when the whole range was written, FALSE when the request or the data
// description is unusable (nothing written), when the data ran out before the end (what was
// there is written) or when the stream refused a write; GetLastError then says why.  In the
// with-index forms a range the data reaches ends with the record at the data end when no
// change follows the last one, whether or not the reader steps there.  One object is used by
// one thread at a time.
#pragma once

#include <string>

#include "Storage/OVStorage.h"
#include "common/DataManager.h"
#include "platform/types.h"

namespace Orvane3 {

// Told how far a long export has come, each time a buffer of output goes to the stream (about
// every MiB); answering false stops the export, which then fails with the reason "stopped".
class IExportProgress {
public:
    virtual bool OnExportProgress(int64_t position, int64_t end) = 0;

protected:
    ~IExportProgress() = default;
};

class ISkavren {
public:
    // 0: keeps the reader (not owned); TRUE.
    virtual BOOL SetSource(IBasicDataManager* source) = 0;
    // 1: writes one range to a stream opened for writing.
    virtual BOOL Export(IOVStream* stream, const wchar_t* request) = 0;
    // 2
    virtual ~ISkavren() = default;
    // 3: why the last Export answered FALSE (empty after one that succeeded).
    virtual BOOL GetLastError(std::wstring* text) = 0;
    // 4: the progress of the following exports (borrowed; null for none).
    virtual BOOL SetProgress(IExportProgress* progress) = 0;
};

using CreateDataExportObjectFunc = ISkavren* (*)();
inline constexpr const char* kCreateDataExportObjectExport = "CreateDataExportObject";
inline constexpr const wchar_t* kDataExporterLibrary = L"Skavren.dll";

}  // namespace Orvane3
