// The protocol library of the analyzers: named in "ServerConfig.xml", its export
// `CreateCommunication` hands out one of these and `ReleaseCommunication` frees it.  It speaks
// the analyzers' register, memory, information and image protocol over an IIOInterface.
#pragma once

#include <cstdint>

#include "common/IIOInterface.h"
#include "platform/types.h"

namespace Orvane3 {

// Buses of ICommunication::Read and ICommunication::Write.
inline constexpr uint32_t kBusRegisters = 1;
inline constexpr uint32_t kBusMemory = 2;
inline constexpr uint32_t kBusStream = 3;

// A command the protocol library runs on the selected analyzer (ICommunication::RunOperation):
// it talks to the device through the interface itself.
class IOpration {
public:
    virtual BOOL Execute(uint32_t deviceIndex, IIOInterface* io) = 0;
    virtual BOOL Spare() { return FALSE; }
    // Copies the result into a destination of `*length` bytes and sets `*length` to the
    // result's size.
    virtual int GetResult(void* destination, uint32_t* length) = 0;
    virtual ~IOpration() = default;
};

class ICommunication {
public:
    // Never called: ReleaseCommunication frees the object.
    virtual ~ICommunication() = default;
    // The interface the following calls go through (borrowed; it must outlive its use).
    virtual BOOL SetInterface(IIOInterface* io) = 0;
    // The analyzer the following calls address, by the id its interface reports.
    virtual BOOL SetDevice(uint32_t deviceId) = 0;
    virtual BOOL Reserved1() { return FALSE; }
    // Register, memory and stream access.  `total` equals `length` except on the stream bus,
    // where a stream of `total` bytes is read in parts of `length`.  TRUE: the buffer holds
    // (or the device took) `length` bytes.
    virtual BOOL Read(uint32_t bus, uint32_t address, uint32_t total, uint32_t length, void* buffer,
                      uint32_t mode, uint32_t reserved) = 0;
    virtual BOOL Write(uint32_t bus, uint32_t address, uint32_t total, uint32_t length,
                       const void* buffer, uint32_t mode, uint32_t reserved) = 0;
    // The 64-byte information block of the selected analyzer.
    virtual BOOL ReadInfo(void* buffer, uint32_t length) = 0;
    // Configures the analyzer's FPGA with the image.
    virtual BOOL DownloadImage(const void* image, uint32_t length) = 0;
    virtual BOOL Reserved2() { return FALSE; }
    virtual BOOL Reserved3() { return FALSE; }
    // Runs op->Execute with the selected analyzer's device index and interface.
    virtual BOOL RunOperation(IOpration* op) = 0;
};

using CreateCommunicationFn = ICommunication* (*)();
using ReleaseCommunicationFn = void (*)(ICommunication*);
inline constexpr const char* kCreateCommunicationExport = "CreateCommunication";
inline constexpr const char* kReleaseCommunicationExport = "ReleaseCommunication";

}  // namespace Orvane3
