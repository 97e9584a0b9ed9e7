// Runs one batch of commands: the text of complete COMMAND elements that one read brought
// (after framing), wrapped in <ROOT> ... </ROOT> and run in document order against the
// registry.
//
//   VALUE    ID    effect                         reply
//   UPDATE   -     rescan                         kept as it was
//   LIST     -     -                              DEVICE_LIST
//   INFO     key   -                              DEVICE_INFO; empty without ID or record
//   LOCK     key   lock                           DEVICE_LOCK (child ID when granted)
//   UNLOCK   key   unlock                         DEVICE_UNLOCK (child ID when granted)
//   CLOSE    -     close this connection          kept
//   STOP     -     close it and stop the server   kept
//   other    -     -                              emptied
// The batch answers with the reply of its last reply-setting command.  An error (no VALUE, a
// LOCK or UNLOCK without ID, an ID that is not a 32-bit decimal number, a failure of the
// registry) empties the reply and ends the batch.  Text that does not parse runs nothing.
#pragma once

#include <string>
#include <string_view>

#include "Devices/Logic/Tessaly/DeviceRegistry.h"

namespace tessaly {

struct BatchResult {
    std::string reply;  // bytes to send (system code page); empty: send nothing
    bool close = false;
    bool stop = false;
    int commands = 0;    // commands run
    std::wstring error;  // why the batch ended early, when it did
};

BatchResult RunBatch(Orvane3::COVDeviceManager& registry, std::string_view bytes);

// Strict decimal conversion of a whole text to 32 bits.
bool ParseKey(std::wstring_view text, uint32_t& key);

}  // namespace tessaly
