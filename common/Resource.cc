/*
 * Keeps templates by id as UTF-8 and widens them anew on each load, with one mutex guarding both
 * the registering and the reading side.
 */
#include "common/Resource.h"

#include <map>
#include <mutex>

#include "platform/text.h"

namespace {

struct Table {
    std::mutex mutex;
    std::map<uint16_t, std::string> texts;
};

// Made on first use, so registrations from static initialisers of any order find it.
Table& Resources() {
    static Table table;
    return table;
}

}  // namespace

bool RegisterHtmlResource(uint16_t id, std::string_view utf8Text) {
    Table& table = Resources();
    std::lock_guard<std::mutex> lock(table.mutex);
    // emplace leaves an existing entry alone, and second is then false.
    return table.texts.emplace(id, std::string(utf8Text)).second;
}

std::wstring LoadHtmlResource(uint16_t id) {
    Table& table = Resources();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.texts.find(id);
    return it == table.texts.end() ? std::wstring() : platform::Utf8ToWide(it->second);
}

std::wstring FillTemplate(std::wstring_view format, std::initializer_list<std::wstring> values) {
    std::wstring out;
    size_t from = 0;
    auto value = values.begin();
    // Searches only the format, so a %s inside a value is not filled again: "a%sb%s" with the one
    // value "x" gives "axb".
    for (size_t at; (at = format.find(L"%s", from)) != std::wstring_view::npos; from = at + 2) {
        out.append(format.substr(from, at - from));
        if (value != values.end()) out += *value++;
    }
    out.append(format.substr(from));
    return out;
}
