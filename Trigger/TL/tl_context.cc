/*
 * Builds and counts the messages of a compilation and measures condition trees. Both reporters
 * raise their count first, then assemble prefix, optional row and formatted text in one string and
 * pass it to Write, so the counts hold even when there is no stream to write to.
 */
#include "tl_context.h"

#include <vector>

namespace tl {

// Only "%d" and "%s" are placeholders; any other percent sign is copied. Inserted text is not
// scanned again. Surplus arguments are ignored, and a placeholder without an argument vanishes.
void TLContext::Format(std::string& out, std::string_view format,
                       std::initializer_list<TLArg> args) {
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == 's')) {
            ++i;
            if (next == args.end()) continue;
            if (next->IsText())
                out += next->Text();
            else
                out += std::to_string(next->Number());
            ++next;
            continue;
        }
        out += c;
    }
}

void TLContext::Write(std::string_view text) {
    if (!err_) return;
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
}

void TLContext::ReportError(const TLRecord* record, std::string_view format,
                            std::initializer_list<TLArg> args) {
    ++errors_;
    std::string out = "error : ";
    if (record) out += " at row(" + std::to_string(record->row) + "), ";
    Format(out, format, args);
    Write(out);
}

void TLContext::ReportWarning(const TLRecord* record, std::string_view format,
                              std::initializer_list<TLArg> args) {
    ++warnings_;
    std::string out = "warning : ";
    if (record) out += " at row " + std::to_string(record->row) + " ";
    Format(out, format, args);
    Write(out);
}

void TLContext::ReportErrorAt(int32_t row, int32_t col, std::string_view message) {
    // The message goes in as an argument, not as part of the format, so a "%d" inside it prints as
    // it stands.
    ReportError(nullptr, "at row(%d), col(%d),%s\n", {row, col, message});
}

int32_t CountConditionNodes(const TLCondNode* node) {
    return CountConditionNodesUpTo(node, -1);
}

// A negative limit counts the whole tree. Otherwise the walk stops at limit + 1, which is enough
// to show the excess: limit 2 on five nodes returns 3.
int32_t CountConditionNodesUpTo(const TLCondNode* node, int32_t limit) {
    // Iterative: a long chain of "&&" makes a deep tree.
    int32_t count = 0;
    std::vector<const TLCondNode*> pending;
    if (node) pending.push_back(node);
    while (!pending.empty()) {
        const TLCondNode* n = pending.back();
        pending.pop_back();
        ++count;
        if (limit >= 0 && count > limit) break;
        if (n->left) pending.push_back(n->left);
        if (n->right) pending.push_back(n->right);
    }
    return count;
}

}  // namespace tl
