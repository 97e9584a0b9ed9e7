// XML templates (menus, tool bars, device info, property sheets) that a library carries in its
// own code, found by a 16-bit id.  Every library, and the main program, has its own table: this
// code is linked into each of them with hidden symbols, so equal ids of different libraries
// never meet, and LoadHtmlResource always answers from the library that calls it.
//
// Templates are UTF-8 text, as the source files that hold them are, whatever encoding their
// declaration names; they read the same under every locale.  A library registers them once at
// start-up, usually with ORVANE_HTML_RESOURCE at namespace scope:
//
//     ORVANE_HTML_RESOURCE(180, R"(<?xml version="1.0"  encoding="GB2312" ?><MENU .../>)");
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Adds a template; false (the first one stays) when the id is taken already.
bool RegisterHtmlResource(uint16_t id, std::string_view utf8Text);
// The template of that id as a wide text; empty when there is none.
std::wstring LoadHtmlResource(uint16_t id);
// A format template (a state text with "%s" places) with its places filled by the values in
// order; places beyond the values become empty.  The values are inserted as they are.
std::wstring FillTemplate(std::wstring_view format, std::initializer_list<std::wstring> values);

#define ORVANE_HTML_RESOURCE_JOIN2(a, b) a##b
#define ORVANE_HTML_RESOURCE_JOIN(a, b) ORVANE_HTML_RESOURCE_JOIN2(a, b)
#define ORVANE_HTML_RESOURCE(id, text)                                                       \
    [[maybe_unused]] static const bool ORVANE_HTML_RESOURCE_JOIN(ovHtmlResource, __LINE__) = \
        RegisterHtmlResource((id), (text))
