/*
 * A single left-to-right scan copies the text to a new string and offers each whole identifier to
 * the callback, resuming behind it in the source so that a replacement is never scanned again.
 */
#pragma once

namespace flowchart {

namespace detail {
inline bool IsIdentStart(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_';
}
inline bool IsIdentChar(wchar_t c) {
    return IsIdentStart(c) || (c >= L'0' && c <= L'9');
}
}  // namespace detail

template <class Replace>
std::wstring ReplaceIdentifiers(const std::wstring& text, Replace replace) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        wchar_t c = text[i];
        // A letter behind a digit starts no identifier: in "0x55" the x and both fives are copied
        // one by one.
        bool afterIdent = i > 0 && detail::IsIdentChar(text[i - 1]);
        if (!detail::IsIdentStart(c) || afterIdent) {
            out += c;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && detail::IsIdentChar(text[j])) ++j;
        std::wstring ident = text.substr(i, j - i);
        std::wstring replacement;
        if (replace(ident, &replacement)) {
            out += replacement;
        } else {
            out += ident;
        }
        i = j;
    }
    return out;
}

}  // namespace flowchart
