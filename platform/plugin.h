// A bound plug-in: the library, the object one of its factory exports made, how that object
// is released, and why binding failed.  Every place that loads a library to make an object of
// it binds through this, so that the object always goes before its code and the reason a
// plug-in is missing is kept where the caller can show it.
//
// The library is loaded by the caller (LoadLibrary, or LoadPluginLibrary for a path read from
// a file) and handed in; a library that did not load leaves LastLoadError as the reason.
// Move-only; not for use by two threads at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/loader.h"
#include "platform/text.h"

namespace platform {

template <typename T>
class Plugin {
public:
    Plugin() = default;
    // Holds an object of the program's own code where a plug-in's is expected (a built-in
    // stand-in, such as a test's); no library is kept and the object is deleted when it goes.
    explicit Plugin(std::unique_ptr<T> object)
        : object_(object.release()), release_([](T* own) { delete own; }) {}
    ~Plugin() { Reset(); }
    Plugin(Plugin&& other) noexcept { *this = std::move(other); }
    Plugin& operator=(Plugin&& other) noexcept {
        if (this != &other) {
            Reset();
            library_ = std::move(other.library_);
            object_ = std::exchange(other.object_, nullptr);
            release_ = std::move(other.release_);
            error_ = std::move(other.error_);
        }
        return *this;
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Makes the object through the export `factory` of `library` (a function of type
    // `Factory` returning T*, called with `args`); it is released by its Release() when T has
    // one, else by its Destroy() when T has that, else deleted.  False with error() set, and
    // nothing kept, when the library is not loaded, lacks the export or the factory makes
    // nothing.
    template <typename Factory, typename... Args>
    bool Bind(Library library, const char* factory, Args&&... args) {
        return BindWith<Factory>(std::move(library), factory, DefaultRelease(),
                                 std::forward<Args>(args)...);
    }

    // The same, the object released through the library's export `release` (a function of
    // type `Release` taking the object), which must be there as well.
    template <typename Factory, typename Release, typename... Args>
    bool BindReleasedBy(Library library, const char* factory, const char* release, Args&&... args) {
        Reset();
        if (!library) return Fail(LoadError());
        auto releaseExport = library.GetExportAs<Release>(release);
        if (releaseExport == nullptr) return Fail(LastLoadError());
        return BindWith<Factory>(
            std::move(library), factory, [releaseExport](T* object) { releaseExport(object); },
            std::forward<Args>(args)...);
    }

    // The same, the object released by `release`.  An empty `release` leaves the object alone:
    // for an object its library owns (a process-wide factory), or one its holder releases
    // itself at a moment of its own, before the library goes.
    template <typename Factory, typename... Args>
    bool BindReleasedWith(Library library, const char* factory, std::function<void(T*)> release,
                          Args&&... args) {
        return BindWith<Factory>(std::move(library), factory, std::move(release),
                                 std::forward<Args>(args)...);
    }

    // Releases the object and hands the library over, still loaded: for a caller that needed
    // the object only for a while and keeps its library longer.  Not loaded when none is bound.
    Library TakeLibrary() {
        if (object_ != nullptr && release_) release_(object_);
        object_ = nullptr;
        release_ = nullptr;
        error_.clear();
        return std::move(library_);
    }

    // Holds an object made without a library (a stand-in handed in by a test), released as
    // Bind's would be; null holds nothing.
    void Adopt(T* object) {
        Reset();
        object_ = object;
        if (object_ != nullptr) release_ = DefaultRelease();
    }

    // Releases the object, then frees the library; error() is cleared.
    void Reset() {
        if (object_ != nullptr && release_) release_(object_);
        object_ = nullptr;
        release_ = nullptr;
        library_.Free();
        error_.clear();
    }

    // Keeps the library loaded until the process ends, also after this binding goes: for a
    // library whose code others may still call once the object is released.
    bool Pin() const { return library_.Pin(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    const Library& library() const { return library_; }
    // Why the last Bind failed; empty while an object is bound.
    const std::wstring& error() const { return error_; }

private:
    static std::function<void(T*)> DefaultRelease() {
        if constexpr (requires(T * object) { object->Release(); })
            return [](T* object) { object->Release(); };
        else if constexpr (requires(T * object) { object->Destroy(); })
            return [](T* object) { object->Destroy(); };
        else
            return [](T* object) { delete object; };
    }

    template <typename Factory, typename... Args>
    bool BindWith(Library library, const char* factory, std::function<void(T*)> release,
                  Args&&... args) {
        Reset();
        if (!library) return Fail(LoadError());
        auto make = library.GetExportAs<Factory>(factory);
        if (make == nullptr) return Fail(LastLoadError());
        T* object = make(std::forward<Args>(args)...);
        if (object == nullptr)
            return Fail(L"library \"" + PathToWide(library.path()) + L"\" made nothing through " +
                        Utf8ToWide(factory));
        library_ = std::move(library);
        object_ = object;
        release_ = std::move(release);
        return true;
    }

    // Why the library handed in is not loaded: the loader's reason when it has one.
    static std::wstring LoadError() {
        std::wstring why = LastLoadError();
        return why.empty() ? L"no library is loaded" : why;
    }

    bool Fail(std::wstring why) {
        error_ = std::move(why);
        return false;
    }

    Library library_;  // declared first: destroyed after the object is released
    T* object_ = nullptr;
    std::function<void(T*)> release_;
    std::wstring error_;
};

// A library kept loaded for one factory export whose objects their users release: a library
// that makes many objects of one kind (every view of a type, every module of a catalogue entry),
// each released by whoever holds it, all before the library goes.  The library, the export and
// why binding failed.  Move-only; not for use by two threads at once.
template <typename Factory>
class PluginFactory {
public:
    PluginFactory() = default;
    PluginFactory(PluginFactory&& other) noexcept { *this = std::move(other); }
    PluginFactory& operator=(PluginFactory&& other) noexcept {
        if (this != &other) {
            library_ = std::move(other.library_);
            make_ = std::exchange(other.make_, nullptr);
            error_ = std::move(other.error_);
        }
        return *this;
    }
    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;

    // Keeps `library` for its export `factory`.  False with error() set, and nothing kept,
    // when the library is not loaded or lacks the export.
    bool Bind(Library library, const char* factory) {
        Reset();
        if (!library) {
            std::wstring why = LastLoadError();
            return Fail(why.empty() ? L"no library is loaded" : std::move(why));
        }
        Factory make = library.GetExportAs<Factory>(factory);
        if (make == nullptr) return Fail(LastLoadError());
        library_ = std::move(library);
        make_ = make;
        return true;
    }

    // Frees the library; every object it made must have been released.  error() is cleared.
    void Reset() {
        make_ = nullptr;
        library_.Free();
        error_.clear();
    }

    // Keeps the library loaded until the process ends, also after this binding goes.
    bool Pin() const { return library_.Pin(); }

    // The export; null while nothing is bound.
    Factory get() const { return make_; }
    explicit operator bool() const { return make_ != nullptr; }
    const Library& library() const { return library_; }
    // Why the last Bind failed; empty while a library is bound.
    const std::wstring& error() const { return error_; }

private:
    bool Fail(std::wstring why) {
        error_ = std::move(why);
        return false;
    }

    Library library_;
    Factory make_ = nullptr;
    std::wstring error_;
};

}  // namespace platform
