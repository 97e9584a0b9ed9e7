// The request text of SerializeEnableObject::Serialize: one SERIALIZEINFO element whose MODE
// says save (1 to 5) or load (129 to 133, the save values plus 128); any other MODE, or one
// that is missing or not a whole decimal number, asks for nothing.  TYPE 3 asks for a whole
// file, 2 for one data reader's data set between BEGIN and END.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/types.h"

// The request texts the system sends, exactly.
inline constexpr const wchar_t* kSerializeSaveProject = L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" />";
inline constexpr const wchar_t* kSerializeLoadProject =
    L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />";
// A node saving its captured data asks the reader of each output bus for its data set.
inline constexpr const wchar_t* kSerializeSaveBusData =
    L"<SERIALIZEINFO MODE=\"5\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />";
// One node's captured data into a data file (".ovd").
inline constexpr const wchar_t* kSerializeSaveNodeData = L"<SERIALIZEINFO MODE=\"3\" TYPE=\"3\" />";
// Alias table and mark set files.
inline constexpr const wchar_t* kSerializeSaveTableFile = L"<SERIALIZEINFO MODE=\"5\" />";
inline constexpr const wchar_t* kSerializeLoadTableFile = L"<SERIALIZEINFO MODE=\"133\" />";
// Flow-chart trigger files.
inline constexpr const wchar_t* kSerializeSaveTriggerFile =
    L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\"/>";
inline constexpr const wchar_t* kSerializeLoadTriggerFile =
    L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\"/>";

// The MODE that saves a node's captured data instead of forwarding the request to its module.
inline constexpr int64_t kSerializeModeNodeData = 3;

inline bool IsSaveMode(int64_t mode) {
    return mode >= 1 && mode <= 5;
}
inline bool IsLoadMode(int64_t mode) {
    return mode >= 129 && mode <= 133;
}

// The first attribute of that name in the request as a whole decimal number; FALSE (value
// untouched) when the text does not parse, the attribute is missing or it is no number.
BOOL GetSerializeValue(std::wstring_view request, std::wstring_view name, int64_t& value);
// The request's MODE, or -1 (which asks for nothing) when it has none that is a number.
int64_t GetSerializeMode(std::wstring_view request);
