// Message ids of the waveform view's table that the frame sends or receives, the frame's
// command ids and its timer ids.
#pragma once

#include <cstdint>

namespace Orvane3::wendrick {

enum FrameMessage : uint32_t {
    MSG_MARK_GET_INFO = 150,              // "OV_MSG_MARK_GET_INFO"
    MSG_MARK_SET_POINT = 151,             // "OV_MSG_MARK_SET_POINT"
    MSG_MARK_ADD = 152,                   // "OV_MSG_MARK_ADD"
    MSG_MARK_DELETE = 153,                // "OV_MSG_MARK_DELETE"
    MSG_MARK_HIDE = 154,                  // "OV_MSG_MARK_HIDE"
    MSG_MARK_GET_NEXT = 155,              // "OV_MSG_MARK_GET_NEXT"
    MSG_MARK_GET_PRO = 156,               // "OV_MSG_MARK_GET_PRO"
    MSG_MARK_ACTIVE = 157,                // "OV_MSG_MARK_ACTIVE"
    MSG_MARK_GET_GROUP_MARK_LIST = 158,   // "OV_MSG_MARK_GET_GROUP_MARK_LIST"
    MSG_MARK_DELETE_ALL = 159,            // "OV_MSG_MARK_DELETE_ALL"
    MSG_MARK_GET_GROUP_LIST = 160,        // "OV_MSG_MARK_GET_GROUP_LIST"
    MSG_MARK_SUBSCRIBE_GROUP_LIST = 161,  // "OV_MSG_MARK_SUBSCRIBE_GROUP_LIST"
    MSG_MARK_ADD_GROUP = 162,             // "OV_MSG_MARK_ADD_GROUP" (never sent)
    MSG_MARK_SHOW_MANAGER = 163,          // "OV_MSG_MARK_SHOW_MANAGER"
    MSG_FIND_SHOW_FIND = 182,             // "OV_MSG_FIND_SHOW_FIND"
    MSG_FIND_SHOW_FINDS = 183,            // "OV_MSG_FIND_SHOW_FINDS"
    MSG_FIND_GET_INFO = 184,              // "OV_MSG_FIND_GET_INFO"
    MSG_FIND_GET_GROUP_LIST = 185,        // "OV_MSG_FIND_GET_GROUP_LIST"
    MSG_FIND_GET_RANGER = 186,            // "OV_MSG_FIND_GET_RANGER"
    MSG_MEASURE_ADDITEM = 190,            // "OV_MSG_MEASURE_ADDITEM"
    MSG_MEASURE_SHOW_MANAGER = 191,       // "OV_MSG_MEASURE_SHOW_MANAGER"
};

enum FrameCommand : int {
    ID_DELETE_ROW = 32789,
    ID_EXPAND_ROW = 32790,
    ID_TOOL_POINTER = 32792,
    ID_TOOL_BROWSE = 32793,
    ID_TOOL_MAGNIFIER = 32794,
    ID_ZOOM_OUT = 32795,
    ID_ZOOM_IN = 32796,
    ID_ZOOM_FULL = 32797,
    ID_GO_START = 32798,
    ID_GO_PREV_PAGE = 32799,
    ID_GO_TRIGGER = 32800,
    ID_GO_NEXT_PAGE = 32801,
    ID_GO_END = 32802,
    ID_TIME_OFFSET_LABEL = 32803,
    ID_TIME_OFFSET_EDIT = 32804,
    ID_ADD_MARK = 32806,
    ID_VIEW_SHEET = 32807,
    ID_ZOOM_RANGE = 32808,
    ID_ROW_SHEET = 32810,
    ID_SAVE_PICTURE = 32813,
    ID_COPY_PICTURE = 32814,
    ID_ADD_MEASURE = 32815,
    ID_DELETE_MARK = 32816,
    ID_DELETE_ALL_MARKS = 32817,
    ID_ACTIVATE_MARK = 32819,
    // Made at run time.
    ID_MORE_MARKS_GOTO = 40000,
    ID_GOTO_MARK_FIRST = 40001,
    ID_MORE_MARKS_PLACE = 41000,
    ID_PLACE_MARK_FIRST = 41001,
    ID_ROW_MENU_FIRST = 42001,
    ID_ROW_MENU_LAST = 42998,
};

enum FrameTimer : int {
    TIMER_MARK_AUTOSCROLL = 0,  // 100 ms
    TIMER_FLING = 1,            // 50 ms
    TIMER_FIND_FADE = 2,        // 100 ms
};

}  // namespace Orvane3::wendrick
