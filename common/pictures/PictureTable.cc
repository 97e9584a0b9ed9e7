// Every picture of the system, one line each: the library that names it, the number it names
// it by, the size of one image and the drawings of art/ that make it (one per image, left to
// right).  The sizes are those the libraries' descriptions give; where they give none, module
// pictures are 64 by 64, command and badge strips 32-pixel squares and pane icons 32 by 32.
#include "common/pictures/PictureTable.h"

namespace Orvane3::pictures {

namespace {

constexpr const char* kFileCommands = "cmd-run cmd-pause cmd-halt cmd-load";
constexpr const char* kDecoderCommands = "cmd-run cmd-pause cmd-halt cmd-continue cmd-properties";
// The waveform's commands, by the Icon index of the view's ribbon (the frame's tool bar names
// the same images).
constexpr const char* kWaveformCommands =
    "cmd-pointer cmd-move cmd-magnifier cmd-zoom-out cmd-zoom-in cmd-zoom-fit cmd-first "
    "cmd-prev-page cmd-next-page cmd-last cmd-trigger-pos cmd-grid-h cmd-grid-v cmd-toolbar "
    "cmd-navigator";
// The chart views' twelve commands, by their Icon index.
constexpr const char* kChartCommands =
    "cmd-pointer cmd-connect cmd-move cmd-zoom-in cmd-zoom-out cmd-zoom-default cmd-delete "
    "cmd-undo cmd-redo cmd-export cmd-import cmd-layout";

}  // namespace

const std::vector<PictureSpec>& PictureTable() {
    static const std::vector<PictureSpec> table = {
        // The logic analyzer module: its picture and the strip its medals, tool buttons and
        // menu name by LOGO - 1.
        {"Thessen", 5002, nullptr, 64, 64, "analyzer"},
        {"Thessen", 5003, nullptr, 32, 32,
         "cmd-trigger badge-changed badge-error badge-main cmd-bus cmd-properties cmd-run "
         "cmd-repeat cmd-pause cmd-stop cmd-adjust cmd-continue badge-repeat badge-triggered"},
        // The bus-split module.
        {"Ulvar", 7000, nullptr, 64, 64, "bus-split"},
        {"Ulvar", 7001, nullptr, 32, 32, "cmd-bus"},
        // The processing module.
        {"Rundel", 2003, nullptr, 128, 128, "processor"},
        {"Rundel", 2005, nullptr, 32, 32, "cmd-setup cmd-properties"},
        // The stored-data source and the pictures of the file kinds it loads.
        {"Haldor", 1004, nullptr, 64, 64, "data-source"},
        {"Haldor", 1005, nullptr, 32, 32, kFileCommands},
        {nullptr, 0, "res/FileIcon/ovd.bmp", 64, 64, "file-ovd"},
        {nullptr, 0, "res/FileIcon/qmr.bmp", 64, 64, "file-qmr"},
        // The decoder host and the decoders.
        {"Nimrel", 104, nullptr, 64, 64, "decoder"},
        {"Nimrel", 105, nullptr, 32, 32, kDecoderCommands},
        {"SPI", 205, nullptr, 64, 64, "decoder-spi"},
        {"CAN", 204, nullptr, 64, 64, "decoder-can"},
        {"UART", 204, nullptr, 64, 64, "decoder-uart"},
        {"IIC", 204, nullptr, 64, 64, "decoder-iic"},
        // The waveform view and its frame's tool bar.
        {"Lessivo", 12000, nullptr, 64, 64, "waveform-view"},
        {"Lessivo", 12004, nullptr, 32, 32, kWaveformCommands},
        {"Wendrick", 4015, nullptr, 16, 16, kWaveformCommands},
        // The project configuration and flow-chart trigger views.
        {"Configuration", 2005, nullptr, 64, 64, "project-view"},
        {"Configuration", 2004, nullptr, 32, 32, kChartCommands},
        {"Braxel", 13000, nullptr, 64, 64, "flowchart-view"},
        {"Braxel", 13001, nullptr, 32, 32, kChartCommands},
        // The bus assignment and property views.
        {"Vestrel", 6001, nullptr, 32, 32, "bus-view"},
        {"Vestrel", 65535, nullptr, 32, 32, "cmd-import cmd-export cmd-add cmd-delete cmd-commit"},
        {"Pessar", 4000, nullptr, 48, 48, "property-view"},
        // The main program's panes.
        {"Orvane", 170, nullptr, 32, 32, "pane-alias"},
        {"Orvane", 171, nullptr, 32, 32, "pane-hardware"},
        {"Orvane", 172, nullptr, 32, 32, "pane-find"},
        {"Orvane", 173, nullptr, 32, 32, "pane-mark"},
        {"Orvane", 174, nullptr, 32, 32, "pane-measure"},
        {"Orvane", 176, nullptr, 32, 32, "pane-statistics"},
        {"Orvane", 177, nullptr, 32, 32, "pane-trigger"},
        {"Orvane", 184, nullptr, 32, 32, "pane-versions"},
        {"Orvane", 189, nullptr, 32, 32, "pane-find-setup"},
        {"Orvane", 190, nullptr, 32, 32, "pane-wizard"},
        // The catalogue's entries (their ICON files).
        {nullptr, 0, "res/DevIcon/analyzer.bmp", 32, 32, "analyzer"},
        {nullptr, 0, "res/DevIcon/data-source.bmp", 32, 32, "data-source"},
        {nullptr, 0, "res/DevIcon/processor.bmp", 32, 32, "processor"},
        {nullptr, 0, "res/DevIcon/bus-split.bmp", 32, 32, "bus-split"},
        {nullptr, 0, "res/DevIcon/spi.bmp", 32, 32, "decoder-spi"},
        {nullptr, 0, "res/DevIcon/can.bmp", 32, 32, "decoder-can"},
        {nullptr, 0, "res/DevIcon/uart.bmp", 32, 32, "decoder-uart"},
        {nullptr, 0, "res/DevIcon/iic.bmp", 32, 32, "decoder-iic"},
        {nullptr, 0, "res/DevIcon/waveform.bmp", 32, 32, "waveform-view"},
    };
    return table;
}

}  // namespace Orvane3::pictures
