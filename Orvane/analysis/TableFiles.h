// What the mark and alias nodes share: their answers' declaration line, the walk over the
// elements of a parsed text, and their one-stream files (".mrk", ".als"): a zip container
// holding one stream of XML text, chosen in a file dialog.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

#include "platform/types.h"

// The element text preceded by the declaration line every text of the system starts with.
std::wstring WithDeclaration(const std::wstring& element);

// Calls f for each child element of the node, in document order.
template <class F>
void ForEachChildElement(const xmlNode* node, F&& f) {
    for (xmlNode* child = node ? node->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) f(child);
}

// Asks for a file to write (save) or to read, with the default extension and the filter
// ("caption|pattern|...||"); nothing when cancelled or empty.  User-interface thread.
std::optional<std::wstring> AskTableFile(bool save, const std::wstring& extension,
                                         const std::wstring& filter);

// Writes the text as the file's one stream; the old file stays unless the new one is
// complete.  FALSE with *error (a sentence for the user) on failure.
BOOL WriteTableFile(const std::wstring& path, const wchar_t* stream, const std::wstring& text,
                    std::wstring* error);
// Reads the file's stream; FALSE with *error when the file is no container or lacks it.
BOOL ReadTableFile(const std::wstring& path, const wchar_t* stream, std::wstring* text,
                   std::wstring* error);

// The most entries (marks, aliases) and tables (mark groups, alias tables) one stream of a
// project or of a file may hold: far more than anyone makes by hand, few enough to list, to
// keep in memory and to save again.  They are counted before the text is parsed, since a small
// file of a million tiny entries would take gigabytes.
// A file read into one table is taken only when the node then still holds no more entries
// than that, so that every project it saves reads back.
inline constexpr size_t kMaxTableEntries = 16384;
inline constexpr size_t kMaxTables = 4096;
// FALSE with *error when the text holds more `table` or `entry` elements than that, or more
// entries than `room`.
BOOL CheckTableCounts(const std::wstring& text, const wchar_t* table, const wchar_t* entry,
                      std::wstring* error, size_t room = kMaxTableEntries);

// Tells the user why a file could not be written or read.
void ReportTableFileError(const std::wstring& caption, const std::wstring& error);
