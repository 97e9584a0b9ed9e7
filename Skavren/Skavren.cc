// The data exporter: CSkavren and the family of writers behind it, one per export form and
// pair of widths.  Output goes through one buffer per export (whole records, flushed when full
// and at the end), so that the stream sees large writes; a run of the without-index forms is
// written by repeating its value's bytes instead of one record per sample.
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "Skavren/ISkavren.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"
#include "platform/text.h"

#define SKAVREN_EXPORT extern "C" __attribute__((visibility("default")))

namespace Orvane3 {

namespace {

constexpr size_t kBufferSize = size_t{1} << 20;

// Whole records into a buffer, handed to the stream when full.  The first refused write ends
// the export: every later operation fails at once.
class OutputBuffer {
public:
    OutputBuffer(IOVStream* stream, IExportProgress* progress, int64_t end)
        : stream_(stream),
          progress_(progress),
          end_(end),
          data_(std::make_unique<char[]>(kBufferSize)) {}

    bool failed() const { return failed_; }
    bool stopped() const { return stopped_; }
    // The position the records written so far have reached, for the progress.
    void At(int64_t position) { position_ = position; }
    uint64_t written() const { return written_; }

    // Room for `n` bytes (at most kBufferSize) at the end of the buffer; null after a failure.
    char* Reserve(size_t n) {
        if (failed_) return nullptr;
        if (kBufferSize - used_ < n && !Flush()) return nullptr;
        return data_.get() + used_;
    }
    void Commit(size_t n) { used_ += n; }

    bool Put(const void* bytes, size_t n) {
        char* p = Reserve(n);
        if (!p) return false;
        std::memcpy(p, bytes, n);
        used_ += n;
        return true;
    }

    // The pattern `count` times.  The buffer is filled with whole patterns by doubling copies.
    bool Repeat(const char* pattern, size_t length, uint64_t count) {
        while (count > 0) {
            if (failed_) return false;
            uint64_t fit = (kBufferSize - used_) / length;
            if (fit == 0) {
                if (!Flush()) return false;
                continue;
            }
            if (fit > count) fit = count;
            char* dst = data_.get() + used_;
            const size_t total = static_cast<size_t>(fit) * length;
            if (length == 1) {
                std::memset(dst, pattern[0], total);
            } else {
                std::memcpy(dst, pattern, length);
                size_t filled = length;
                while (filled < total) {
                    const size_t step = std::min(filled, total - filled);
                    std::memcpy(dst + filled, dst, step);
                    filled += step;
                }
            }
            used_ += total;
            count -= fit;
        }
        return !failed_;
    }

    bool Flush() {
        if (failed_) return false;
        if (used_ == 0) return true;
        if (!stream_->Write(data_.get(), static_cast<uint32_t>(used_))) {
            failed_ = true;
            return false;
        }
        written_ += used_;
        used_ = 0;
        if (progress_ && !progress_->OnExportProgress(position_, end_)) {
            failed_ = stopped_ = true;
            return false;
        }
        return true;
    }

private:
    IOVStream* stream_;
    IExportProgress* progress_;
    int64_t end_;
    int64_t position_ = 0;
    bool stopped_ = false;
    std::unique_ptr<char[]> data_;
    size_t used_ = 0;
    uint64_t written_ = 0;
    bool failed_ = false;
};

// What one Export call hands its writer.
struct ExportJob {
    IOVStream* stream;
    IExportProgress* progress;
    IBasicDataManager* source;
    int64_t begin;
    int64_t end;
    uint64_t mask;  // the mask cell's bytes (the low D bytes are used)
    bool continued;
    std::string indexCaption;  // code page 936
    std::string dataCaption;
};

enum class ExportResult { Done, DataEnded, NoValue, WriteFailed, Stopped };

ExportResult Failed(const OutputBuffer& out) {
    return out.stopped() ? ExportResult::Stopped : ExportResult::WriteFailed;
}

// The unsigned value of D bytes in the low bits.
template <size_t D>
struct Cell;
template <>
struct Cell<1> {
    using type = uint8_t;
};
template <>
struct Cell<2> {
    using type = uint16_t;
};
template <>
struct Cell<4> {
    using type = uint32_t;
};
template <>
struct Cell<8> {
    using type = uint64_t;
};

constexpr size_t kMaxDecimal = 20;  // digits of a 64-bit unsigned number

class IExporterImp {
public:
    virtual ~IExporterImp() = default;
    virtual ExportResult Export(const ExportJob& job) = 0;
};

// One record per run: a record at begin, then one per change up to and including the first
// change at or beyond end.  Keeps the last written position for a continued export.
template <class Derived, size_t D>
class CWithIndexExporterBase : public IExporterImp {
public:
    ExportResult Export(const ExportJob& job) override {
        using V = typename Cell<D>::type;
        const V mask = static_cast<V>(job.mask);
        OutputBuffer out(job.stream, job.progress, job.end);
        auto* self = static_cast<Derived*>(this);
        int64_t position;
        V value = 0;
        if (job.continued && haveLast_) {
            position = last_;
        } else {
            haveLast_ = false;
            if (!self->WriteHeader(out, job)) return Failed(out);
            if (!job.source->GetValue(&mask, job.begin, &value))
                return out.Flush() ? ExportResult::NoValue : Failed(out);
            position = job.begin;
            if (!self->WriteRecord(out, position, value)) return Failed(out);
            last_ = position;
            haveLast_ = true;
        }
        while (position < job.end) {
            int64_t next = position;
            const V before = value;
            if (!job.source->NextRun(&mask, &next, &value)) {
                // The last run.  A reader of stored runs steps to the data end from there, one
                // that reads them through a processor (a bus split from a capture) need not:
                // its range ends with the record at the data end all the same, with the value
                // the step left.
                value = before;
                int64_t dataEnd = 0;
                if (!job.source->GetEnd(&dataEnd) || dataEnd <= position || dataEnd < job.end)
                    return out.Flush() ? ExportResult::DataEnded : Failed(out);
                next = dataEnd;
            }
            position = next;
            if (!self->WriteRecord(out, position, value)) return Failed(out);
            last_ = position;
            out.At(position);
        }
        return out.Flush() ? ExportResult::Done : Failed(out);
    }

private:
    int64_t last_ = 0;
    bool haveLast_ = false;
};

template <size_t I, size_t D>
class CBinWithIndexExporterImp final
    : public CWithIndexExporterBase<CBinWithIndexExporterImp<I, D>, D> {
public:
    bool WriteHeader(OutputBuffer&, const ExportJob&) { return true; }
    bool WriteRecord(OutputBuffer& out, int64_t position, typename Cell<D>::type value) {
        char* p = out.Reserve(I + D);
        if (!p) return false;
        const uint64_t pos = static_cast<uint64_t>(position);
        for (size_t i = 0; i < I; ++i) p[i] = static_cast<char>(pos >> (8 * i));
        const uint64_t v = value;
        for (size_t i = 0; i < D; ++i) p[I + i] = static_cast<char>(v >> (8 * i));
        out.Commit(I + D);
        return true;
    }
};

template <size_t D>
class CCsvWithIndexExporterImp final
    : public CWithIndexExporterBase<CCsvWithIndexExporterImp<D>, D> {
public:
    bool WriteHeader(OutputBuffer& out, const ExportJob& job) {
        return out.Put(job.indexCaption.data(), job.indexCaption.size()) && out.Put(",", 1) &&
               out.Put(job.dataCaption.data(), job.dataCaption.size()) && out.Put("\r\n", 2);
    }
    bool WriteRecord(OutputBuffer& out, int64_t position, typename Cell<D>::type value) {
        char* p = out.Reserve(2 * kMaxDecimal + 3);
        if (!p) return false;
        char* q = std::to_chars(p, p + kMaxDecimal, static_cast<uint64_t>(position)).ptr;
        *q++ = ',';
        q = std::to_chars(q, q + kMaxDecimal, static_cast<uint64_t>(value)).ptr;
        *q++ = '\r';
        *q++ = '\n';
        out.Commit(static_cast<size_t>(q - p));
        return true;
    }
};

// One value per sample from begin up to end, or up to the data end when the data ends first:
// the last run is written up to the data end.
template <class Derived, size_t D>
class CWithoutIndexExporterBase : public IExporterImp {
public:
    ExportResult Export(const ExportJob& job) override {
        using V = typename Cell<D>::type;
        const V mask = static_cast<V>(job.mask);
        OutputBuffer out(job.stream, job.progress, job.end);
        auto* self = static_cast<Derived*>(this);
        if (!self->WriteHeader(out, job)) return Failed(out);
        V value = 0;
        int64_t dataEnd = 0;
        if (!job.source->GetValue(&mask, job.begin, &value) || !job.source->GetEnd(&dataEnd))
            return out.Flush() ? ExportResult::NoValue : Failed(out);
        int64_t position = job.begin;
        while (position < job.end) {
            if (position >= dataEnd) return out.Flush() ? ExportResult::DataEnded : Failed(out);
            int64_t next = position;
            V following = value;
            if (!job.source->NextRun(&mask, &next, &following) || next > dataEnd) next = dataEnd;
            const int64_t stop = next < job.end ? next : job.end;
            if (!self->WriteValue(out, value, static_cast<uint64_t>(stop - position)))
                return Failed(out);
            position = stop;
            out.At(position);
            value = following;
        }
        return out.Flush() ? ExportResult::Done : Failed(out);
    }
};

template <size_t D>
class CBinWithoutIndexExporterImp final
    : public CWithoutIndexExporterBase<CBinWithoutIndexExporterImp<D>, D> {
public:
    bool WriteHeader(OutputBuffer&, const ExportJob&) { return true; }
    bool WriteValue(OutputBuffer& out, typename Cell<D>::type value, uint64_t count) {
        char bytes[D];
        const uint64_t v = value;
        for (size_t i = 0; i < D; ++i) bytes[i] = static_cast<char>(v >> (8 * i));
        return out.Repeat(bytes, D, count);
    }
};

template <size_t D>
class CCsvWithoutIndexExporterImp final
    : public CWithoutIndexExporterBase<CCsvWithoutIndexExporterImp<D>, D> {
public:
    bool WriteHeader(OutputBuffer& out, const ExportJob& job) {
        return out.Put(job.dataCaption.data(), job.dataCaption.size()) && out.Put("\r\n", 2);
    }
    bool WriteValue(OutputBuffer& out, typename Cell<D>::type value, uint64_t count) {
        char line[kMaxDecimal + 2];
        char* q = std::to_chars(line, line + kMaxDecimal, static_cast<uint64_t>(value)).ptr;
        *q++ = '\r';
        *q++ = '\n';
        return out.Repeat(line, static_cast<size_t>(q - line), count);
    }
};

// The form of an export: what the request and the data description choose.
struct ExportForm {
    bool csv = false;
    bool hasIndex = true;
    int indexWidth = 0;
    int dataWidth = 0;
    bool operator==(const ExportForm&) const = default;
};

bool ValidWidth(int width) {
    return width == 1 || width == 2 || width == 4 || width == 8;
}

template <size_t I, size_t D>
std::unique_ptr<IExporterImp> MakeFor(const ExportForm& form) {
    if (form.csv) {
        if (form.hasIndex) return std::make_unique<CCsvWithIndexExporterImp<D>>();
        return std::make_unique<CCsvWithoutIndexExporterImp<D>>();
    }
    if (form.hasIndex) return std::make_unique<CBinWithIndexExporterImp<I, D>>();
    return std::make_unique<CBinWithoutIndexExporterImp<D>>();
}

template <size_t I>
std::unique_ptr<IExporterImp> MakeForIndex(const ExportForm& form) {
    switch (form.dataWidth) {
        case 1:
            return MakeFor<I, 1>(form);
        case 2:
            return MakeFor<I, 2>(form);
        case 4:
            return MakeFor<I, 4>(form);
        default:
            return MakeFor<I, 8>(form);
    }
}

std::unique_ptr<IExporterImp> MakeExporter(const ExportForm& form) {
    switch (form.indexWidth) {
        case 1:
            return MakeForIndex<1>(form);
        case 2:
            return MakeForIndex<2>(form);
        case 4:
            return MakeForIndex<4>(form);
        default:
            return MakeForIndex<8>(form);
    }
}

// The attributes of a request or a description, each looked up anywhere in the text.
class AttributeText {
public:
    explicit AttributeText(std::wstring_view xml) { parsed_ = dom_.LoadXmlTextToDocument(xml); }
    bool parsed() const { return parsed_; }
    bool Get(std::wstring_view name, std::wstring& value) const {
        if (!parsed_) return false;
        const xmlNode* node = dom_.SelectSingleNode(MakeAttributeXPath(name));
        if (!node) return false;
        value = GetNodeTextValue(node);
        return true;
    }
    // An integer as the shared helpers read one: absent gives the fallback, a text without a
    // number 0.
    int64_t GetInt(std::wstring_view name, int64_t fallback) const {
        std::wstring text;
        if (!Get(name, text)) return fallback;
        int64_t value = 0;
        ParseTypedValue<XMLVALUE::INT64>(text, &value);
        return value;
    }

private:
    CXMLDOMDocumentHelpPtr dom_;
    bool parsed_ = false;
};

class CSkavren final : public ISkavren {
public:
    BOOL SetSource(IBasicDataManager* source) override {
        source_ = source;
        return TRUE;
    }

    BOOL Export(IOVStream* stream, const wchar_t* request) override {
        error_.clear();
        if (!stream || !source_) return Fail(L"no stream or no source to export");
        AttributeText req(request ? request : L"");
        if (!req.parsed()) return Fail(L"the export request is not an XML text");

        std::wstring description;
        if (!source_->GetInfo(&description) || description.empty())
            return Fail(L"the data set has no description");
        AttributeText info(description);
        if (!info.parsed()) return Fail(L"the data set's description cannot be read");

        ExportForm form;
        std::wstring type = L"BIN";
        req.Get(L"EXPORTTYPE", type);
        if (type != L"BIN" && type != L"CSV")
            return Fail(L"unknown export type \"" + type + L"\" (BIN or CSV)");
        form.csv = type == L"CSV";
        form.hasIndex = req.GetInt(L"HASINDEX", 1) != 0;
        form.indexWidth =
            static_cast<int>(info.GetInt(L"INDEXWIDTHOFBYTE", info.GetInt(L"TIME", 0) / 8));
        form.dataWidth =
            static_cast<int>(info.GetInt(L"DATAWIDTHOFBYTE", info.GetInt(L"DATA", 0) / 8));
        if (!ValidWidth(form.indexWidth) || !ValidWidth(form.dataWidth))
            return Fail(L"unsupported widths: positions of " +
                        platform::FormatInt(form.indexWidth) + L" and values of " +
                        platform::FormatInt(form.dataWidth) + L" bytes (1, 2, 4 or 8)");

        // A later request of another form gets a writer of its own: nothing of the previous
        // export is carried over.
        if (!exporter_ || !(form == form_)) {
            exporter_ = MakeExporter(form);
            form_ = form;
        }

        ExportJob job{};
        job.stream = stream;
        job.progress = progress_;
        job.source = source_;
        job.begin = req.GetInt(L"INDEXBEGIN", 0);
        int64_t end = 0;
        if (!source_->GetEnd(&end)) end = 0;
        job.end = req.GetInt(L"INDEXEND", end);
        job.mask = ~uint64_t{0};
        std::wstring maskText;
        uint64_t mask = 0;
        if (req.Get(L"DATATYPE", maskText) && platform::ParseUInt64Exact(maskText, mask) &&
            mask <= 0xFFFFFFFFull)
            job.mask = mask;
        std::wstring first;
        job.continued = req.Get(L"FIRSTEXPORT", first) && req.GetInt(L"FIRSTEXPORT", 1) == 0;
        std::wstring caption;
        if (req.Get(L"INDEXCAPTION", caption)) job.indexCaption = platform::WideToCp936(caption);
        caption.clear();
        if (req.Get(L"DATACAPTION", caption)) job.dataCaption = platform::WideToCp936(caption);

        switch (exporter_->Export(job)) {
            case ExportResult::Done:
                return TRUE;
            case ExportResult::NoValue:
                return Fail(L"the data set holds no value at position " +
                            platform::FormatInt(job.begin));
            case ExportResult::DataEnded:
                return Fail(L"the data ends before position " + platform::FormatInt(job.end));
            case ExportResult::WriteFailed:
                return Fail(
                    L"the stream refused to write (the disk may be full or the file "
                    L"not writable)");
            case ExportResult::Stopped:
                return Fail(L"stopped");
        }
        return FALSE;
    }

    BOOL GetLastError(std::wstring* text) override {
        if (text) *text = error_;
        return error_.empty() ? FALSE : TRUE;
    }
    BOOL SetProgress(IExportProgress* progress) override {
        progress_ = progress;
        return TRUE;
    }

private:
    BOOL Fail(std::wstring reason) {
        error_ = std::move(reason);
        return FALSE;
    }

    IBasicDataManager* source_ = nullptr;
    IExportProgress* progress_ = nullptr;
    std::unique_ptr<IExporterImp> exporter_;
    ExportForm form_;
    std::wstring error_;
};

}  // namespace

}  // namespace Orvane3

SKAVREN_EXPORT Orvane3::ISkavren* CreateDataExportObject() {
    return new (std::nothrow) Orvane3::CSkavren();
}
