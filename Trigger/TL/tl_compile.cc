/*
 * Takes a trigger program from text to binary image and wraps that in a command line. RunTrigger
 * turns the arguments into a version and a frequency, creates the context and calls TLCompile,
 * which parses, picks a back end by version, checks and, when asked, generates. The stages share
 * steps and messages through the TLContext, and its error count decides after each one whether the
 * next may start.
 */
#include "tl_compile.h"

#include <cctype>
#include <climits>
#include <memory>

#include "tl_generator.h"
#include "tl_lexer.h"
#include "tl_parser_state.h"

namespace tl {

std::unique_ptr<TLBackEndFactory> CreateListingFactory();
std::unique_ptr<TLBackEndFactory> CreateFactory6000();
std::unique_ptr<TLBackEndFactory> CreateFactory1232();
std::unique_ptr<TLBackEndFactory> CreateFactory1032();
std::unique_ptr<TLBackEndFactory> CreateFactory1016();

// Null means that no back end covers the version, for example 1100 or 3000, so callers must test
// the result.
std::unique_ptr<TLBackEndFactory> CreateBackEndFactory(uint32_t version) {
    if (version == 0) return CreateListingFactory();
    if (version == 1016 || version == 1024) return CreateFactory1016();
    if (version == 1032) return CreateFactory1032();
    if (version >= 1232 && version <= 2999) return CreateFactory1232();
    if (version >= 6000 && version <= 7999) return CreateFactory6000();
    return nullptr;
}

int TLCompile(TLContext& ctx, std::string_view text, bool generate, uint32_t version,
              bool (*write_image)(const uint8_t*, size_t, void*), void* user) {
    if (text.size() > static_cast<size_t>(INT_MAX) / 2) {
        ctx.ReportError(nullptr, "the trigger text is too long.\n");
        return 1;
    }
    {
        TLLexer lexer(text);
        TLParser parser(ctx, lexer);
        parser.Parse();
    }
    if (ctx.ErrorCount() != 0) return 1;

    // Looked up after parsing, so a syntax error returns 1 even for an unknown version. It also
    // happens without generate, so a mere syntax check needs a supported version too.
    std::unique_ptr<TLBackEndFactory> factory = CreateBackEndFactory(version);
    if (!factory) {
        ctx.Write("Version : " + std::to_string(version) + " is NOT supported currently.\n");
        return -1;
    }
    std::unique_ptr<TLChecker> checker = factory->CreateChecker(ctx);
    checker->Check(ctx.Steps());
    if (ctx.ErrorCount() != 0) return 2;

    if (generate) {
        std::unique_ptr<TLGenerator> generator = factory->CreateGenerator(ctx);
        generator->Generate(ctx.Steps());
        if (ctx.ErrorCount() != 0) return 3;
        const uint8_t* image = nullptr;
        // The bytes can belong to the generator, as they do in TLGenerator1016, so they are
        // written before it goes out of scope.
        size_t size = generator->GetImage(&image);
        if (write_image && !write_image(image, size, user)) {
            ctx.ReportError(nullptr, "the trigger image could not be written.\n");
            return 3;
        }
    }
    return 0;
}

// strtoul-like: white space, sign, digits; the value wraps at the type's width.
template <class T>
static T ParseNumber(const char* text) {
    // isspace is defined only for unsigned char values and EOF; a plain char may be negative.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p && std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    T v = 0;
    while (*p >= '0' && *p <= '9') v = static_cast<T>(v * 10 + (*p++ - '0'));
    // Unsigned negation wraps: "-1" read as a 32-bit number gives 4294967295.
    return negative ? static_cast<T>(0 - v) : v;
}

uint32_t ParseVersion(const char* text) {
    return ParseNumber<uint32_t>(text);
}

uint64_t ParseFrequency(const char* text) {
    // 64 bits: analyzers sample faster than 2^32 - 1 Hz.  A negative rate means nothing.
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '-') return 0;
    return ParseNumber<uint64_t>(text);
}

bool IsGenerateOption(const char* option) {
    // An empty option has no first character to skip, so it is refused before option + 1 is read.
    // "-g" and "/g" pass, "-gg" does not.
    return option[0] != '\0' && std::string_view(option + 1) == "g";
}

static bool WriteToStream(const uint8_t* data, size_t size, void* user) {
    std::FILE* out = static_cast<std::FILE*>(user);
    if (size != 0 && std::fwrite(data, 1, size, out) != size) return false;
    // fwrite may only have filled the buffer; flushing here brings out a late failure such as a
    // full disk.
    return std::fflush(out) == 0 && !std::ferror(out);
}

int RunTrigger(int argc, const char* const* argv, std::string_view input, std::FILE* out,
               std::FILE* err) {
    if (argc < 4) {
        for (const char* line : {"usage:", "trigger -option version frequency",
                                 "-g generating code", "-s check syntax"}) {
            std::fputs(line, err);
            std::fputs("\n", err);
            std::fflush(err);
        }
        return 2;
    }
    uint32_t version = ParseVersion(argv[2]);
    TLContext ctx(err, ParseFrequency(argv[3]));
    int result = TLCompile(ctx, input, IsGenerateOption(argv[1]), version, WriteToStream, out);
    ctx.Write("Compiler : " + std::to_string(ctx.ErrorCount()) + " error(s), " +
              std::to_string(ctx.WarningCount()) + " warning(s).\n");
    ctx.Write(result == 0 ? "Compilation suceeded.\n" : "Compilation failed.\n");
    // Every compile failure, -1 included, exits with 1; 2 is kept for missing arguments.
    return result == 0 ? 0 : 1;
}

}  // namespace tl
