// An in-memory storage container for tests and fuzz targets: streams are byte strings, child
// containers belong to their parent.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "Storage/OVStorage.h"

// Keeps every stream's bytes in a map and hands out Stream objects that point into it, so data
// outlasts the Stream that wrote it and all Streams on one name share it. Each Stream is a heap
// object that frees itself in Release and must not outlive the container.
class MemStorage final : public Orvane3::IOVStorage {
public:
    struct Stream final : Orvane3::IOVStream {
        std::string* bytes;
        size_t pos = 0;
        explicit Stream(std::string* b) : bytes(b) {}
        BOOL Read(void* buffer, uint32_t length) override {
            // All or nothing: with 10 bytes and pos 8, a length of 4 fails (12 > 10) and leaves
            // pos at 8, while 2 succeeds.
            if (pos + length > bytes->size()) return FALSE;
            if (length) std::memcpy(buffer, bytes->data() + pos, length);
            pos += length;
            return TRUE;
        }
        BOOL Write(const void* buffer, uint32_t length) override {
            // Appends wherever pos stands and does not move it, so a new stream can read back its
            // own writes from the start.
            bytes->append(static_cast<const char*>(buffer), length);
            return TRUE;
        }
        uint32_t GetSize() override { return static_cast<uint32_t>(bytes->size()); }
        uint64_t GetSize64() override { return bytes->size(); }
        BOOL Release() override {
            delete this;
            return TRUE;
        }
    };
    BOOL CreateStream(const wchar_t* name, Orvane3::IOVStream** stream) override {
        std::string& b = streams[name];
        b.clear();
        *stream = new Stream(&b);
        return TRUE;
    }
    BOOL OpenStream(const wchar_t* name, Orvane3::IOVStream** stream) override {
        auto it = streams.find(name);
        if (it == streams.end()) return FALSE;
        *stream = new Stream(&it->second);
        return TRUE;
    }
    BOOL CreateStorage(const wchar_t* name, Orvane3::IOVStorage** storage) override {
        if (refuseChildren) return FALSE;
        auto& c = children[name];
        // A repeated name destroys the earlier child and its contents, which ends pointers to it.
        c = std::make_unique<MemStorage>();
        c->owned = true;
        *storage = c.get();
        return TRUE;
    }
    BOOL OpenStorage(const wchar_t* name, Orvane3::IOVStorage** storage) override {
        auto it = children.find(name);
        if (it == children.end()) return FALSE;
        *storage = it->second.get();
        return TRUE;
    }
    BOOL Release() override { return TRUE; }  // children belong to their parent

    std::map<std::wstring, std::string> streams;
    std::map<std::wstring, std::unique_ptr<MemStorage>> children;
    bool owned = false;
    // While set, CreateStorage fails without touching the map; OpenStorage still finds existing
    // children.
    bool refuseChildren = false;
};
