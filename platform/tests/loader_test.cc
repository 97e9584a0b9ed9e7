/*
 * Runs the loader and the plug-in bindings against real copies of a small probe library laid out
 * in a temporary program folder. A stored name is resolved below that folder and opened as a
 * Library, which is then moved into a Plugin or PluginFactory that calls an export to make
 * objects. The tests watch two things from outside: a counter the probe objects raise when
 * released, and whether the dynamic linker still has the file loaded. Together these show that
 * objects go before their code and that failures keep nothing. The program folder and the last
 * load error are shared state, so each test sets up the folder afresh.
 */
#include "platform/loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/folders.h"
#include "platform/plugin.h"
#include "platform/process.h"
#include "platform/tests/probe_plugin.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A program folder in a fresh temporary folder:
//   prog/DataProcess/Probe.so, prog/DataProcess/Logic/Deep.so, prog/DataProcessEvil/Probe.so,
//   prog/Other/Probe.so, prog/Top.so, outside/Probe.so,
//   prog/DataProcess/Escape.so -> ../Other/Probe.so, prog/Devices/Link.so -> the first one.
class LoaderTest : public ::testing::Test {
protected:
    // Builds the tree before naming it as the program folder. The Escape.so target is relative to
    // the link's own folder, so ../Other/Probe.so leads from prog/DataProcess to
    // prog/Other/Probe.so.
    void SetUp() override {
        root_ = testsupport::MakeTempFolder("ov_loader");
        prog_ = root_ / "prog";
        for (const char* rel : {"DataProcess/Probe.so", "DataProcess/Logic/Deep.so",
                                "DataProcessEvil/Probe.so", "Other/Probe.so", "Top.so"})
            Copy(prog_ / rel);
        Copy(root_ / "outside" / "Probe.so");
        fs::create_directories(prog_ / "Devices");
        fs::create_symlink("../Other/Probe.so", prog_ / "DataProcess" / "Escape.so");
        fs::create_symlink(prog_ / "DataProcess" / "Probe.so", prog_ / "Devices" / "Link.so");
        SetProgramDir(prog_);
    }
    // Clears the program folder first, so that the setting does not go on naming a deleted tree in
    // later tests.
    void TearDown() override {
        SetProgramDir({});
        fs::remove_all(root_);
    }
    // Makes a real copy rather than a link, because the dynamic linker treats links to one file as
    // the same library and IsLoaded could then not tell the copies apart. Copying onto an existing
    // file throws.
    static void Copy(const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy_file(PROBE_LIBRARY, to);
    }
    // RTLD_NOLOAD yields a handle only if the file is already loaded, so asking does not load it.
    // A handle obtained this way still adds a reference, which dlclose gives back; without that,
    // the question itself would keep the library loaded.
    static bool IsLoaded(const fs::path& file) {
        void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }

    fs::path root_, prog_;
};

TEST_F(LoaderTest, NamesResolveAgainstTheProgramFolder) {
    struct Case {
        const wchar_t* given;
        // A final .dll in any case becomes .so, backslashes become slashes and "a/.." folds away,
        // so a\..\b.Dll gives b.so. In lib.dll.bak the .dll is not the ending and stays.
        std::string library;  // below prog_ unless absolute
        // Here a final .exe is dropped in any case and .dll is kept, the reverse of the library
        // rule: ./Trigger.exe gives Trigger, while Views\Mossel.dll changes only its slash.
        std::string program;
    };
    const Case cases[] = {
        {L"Views\\Mossel.dll", "Views/Mossel.so", "Views/Mossel.dll"},
        {L"DataProcess\\Logic\\Fennick.DLL", "DataProcess/Logic/Fennick.so",
         "DataProcess/Logic/Fennick.DLL"},
        {L"Trigger//functions.xml", "Trigger/functions.xml", "Trigger/functions.xml"},
        {L"./Trigger.exe", "Trigger.exe", "Trigger"},
        {L"update.EXE", "update.EXE", "update"},
        {L"a\\..\\b.Dll", "b.so", "b.Dll"},
        {L"lib.dll.bak", "lib.dll.bak", "lib.dll.bak"},
        {L"/opt/x.dll", "/opt/x.so", "/opt/x.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.given));
        auto expect = [&](const std::string& rel) {
            return rel[0] == '/' ? fs::path(rel) : prog_ / rel;
        };
        EXPECT_EQ(ResolveLibraryPath(c.given), expect(c.library));
        EXPECT_EQ(ResolveProgramPath(c.given), expect(c.program));
    }
    // An empty name must not resolve to the program folder itself.
    EXPECT_TRUE(ResolveLibraryPath(L"").empty());
}

TEST_F(LoaderTest, LoadsByStoredNameAndFindsExportsByName) {
    Library lib = LoadLibrary(L"DataProcess\\Probe.DLL");
    ASSERT_TRUE(lib) << WideToUtf8(LastLoadError());
    EXPECT_EQ(lib.path(), prog_ / "DataProcess" / "Probe.so");
    EXPECT_TRUE(LastLoadError().empty());
    auto answer = lib.GetExportAs<int (*)()>("ProbeAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetExport(lib, "ProbeAnswer"), reinterpret_cast<void*>(answer));

    EXPECT_EQ(GetExport(lib, "NoSuchExport"), nullptr);
    // A failed export lookup reports through the same last error as a failed load, and names the
    // export.
    EXPECT_NE(LastLoadError().find(L"NoSuchExport"), std::wstring::npos);

    Library moved = std::move(lib);
    EXPECT_FALSE(lib);
    EXPECT_TRUE(moved);
    moved.Free();
    EXPECT_FALSE(moved);
    // The moved-from lib is still in scope here, so this also shows that the move left no second
    // reference behind.
    EXPECT_FALSE(IsLoaded(prog_ / "DataProcess" / "Probe.so"));
    EXPECT_EQ(GetExport(moved, "ProbeAnswer"), nullptr);
}

TEST_F(LoaderTest, ALibraryFindsItsOwnFolderThroughLinks) {
    // Loaded through a link in another folder, a library's folder is the one it lies in.
    Library lib = LoadLibrary(L"Devices/Link.so");
    ASSERT_TRUE(lib) << WideToUtf8(LastLoadError());
    const void* code = GetExport(lib, "ProbeAnswer");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(LibraryFolderOf(code), fs::canonical(prog_ / "DataProcess"));
    // An address inside the platform library gives that library's folder, so the answer follows
    // the address and not the program folder.
    EXPECT_EQ(LibraryFolderOf(reinterpret_cast<const void*>(&ResolveLibraryPath)),
              fs::canonical(PLATFORM_LIBRARY).parent_path());
    // A stack address belongs to no library, which must give an empty path and not a guess.
    int onTheStack = 0;
    EXPECT_TRUE(LibraryFolderOf(&onTheStack).empty());
}

TEST_F(LoaderTest, IgnoresTheWorkingFolderAndReportsMissingFiles) {
    // outside/ holds a Probe.so; the program folder has none at its top.
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back straight after the load,
    // before any check can end the test.
    fs::current_path(root_ / "outside");
    Library lib = LoadLibrary(L"Probe.dll");
    fs::current_path(before);
    EXPECT_FALSE(lib);
    const std::wstring error = LastLoadError();
    EXPECT_NE(error.find(L"not found"), std::wstring::npos) << WideToUtf8(error);
    // The message holds the resolved path, with .so in place of the .dll that was asked for, which
    // tells the reader where the loader looked.
    EXPECT_NE(error.find(PathToWide(prog_ / "Probe.so")), std::wstring::npos);

    EXPECT_FALSE(LoadLibrary(L""));
    EXPECT_FALSE(LastLoadError().empty());
}

TEST_F(LoaderTest, PluginPathsOutsideThePluginFoldersAreRefusedAndNeverLoaded) {
    const std::wstring outside = PathToWide(root_ / "outside" / "Probe.so");
    const std::wstring inside_abs = PathToWide(prog_ / "DataProcess" / "Probe.so");
    struct Case {
        // Held as a wstring so that a path can contain a null character. The last case has 20
        // characters, a null and 22 more, 43 in all; cut at the null it would read as the allowed
        // DataProcess/Probe.so, so it must be refused whole.
        std::wstring path;
        // Folders are relative to the program folder. A path passes if the file it finally leads
        // to lies below one of them at any depth, and an empty list allows nothing.
        std::vector<std::wstring> folders;
        bool accepted;
    };
    const Case cases[] = {
        {L"DataProcess\\Probe.dll", {L"DataProcess"}, true},
        {L"DataProcess/Logic/Deep.dll", {L"DataProcess"}, true},
        {L"DataProcess/Logic/Deep.dll", {L"DataProcess\\Logic"}, true},
        {inside_abs, {L"Devices", L"DataProcess"}, true},
        {L"Devices/Link.dll", {L"Devices", L"DataProcess"}, true},  // link to an allowed file
        {L"Devices/Link.dll", {L"Devices"}, false},                 // ... outside this list
        {L"DataProcess/Escape.dll", {L"DataProcess"}, false},       // link leading out
        {L"DataProcess/../Other/Probe.dll", {L"DataProcess"}, false},
        {L"DataProcessEvil/Probe.dll", {L"DataProcess"}, false},  // a name sharing the prefix
        {L"Top.dll", {L"DataProcess", L"Devices"}, false},        // the program folder itself
        {outside, {L"DataProcess"}, false},
        {L"../outside/Probe.so", {L"DataProcess"}, false},
        {L"DataProcess/Logic", {L"DataProcess"}, false},  // a folder
        {L"DataProcess/Missing.dll", {L"DataProcess"}, false},
        {L"DataProcess/Probe.so", {}, false},
        {L"", {L"DataProcess"}, false},
        {std::wstring(L"DataProcess/Probe.so\0../../outside/Probe.so", 43),
         {L"DataProcess"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        Library lib = LoadPluginLibrary(c.path, c.folders);
        EXPECT_EQ(static_cast<bool>(lib), c.accepted) << WideToUtf8(LastLoadError());
        if (c.accepted) {
            // The library is a local of the loop body, so an accepted one is closed before the
            // next case runs.
            EXPECT_EQ(lib.GetExportAs<int (*)()>("ProbeAnswer")(), 42);
            continue;
        }
        EXPECT_FALSE(LastLoadError().empty());
        // The path check on its own must agree with the load: an empty result means refused.
        EXPECT_TRUE(CheckPluginPath(c.path, c.folders).empty());
    }
    // Every refused file that exists stayed unloaded.
    for (const char* rel : {"Other/Probe.so", "DataProcessEvil/Probe.so", "Top.so"})
        EXPECT_FALSE(IsLoaded(prog_ / rel)) << rel;
    EXPECT_FALSE(IsLoaded(root_ / "outside" / "Probe.so"));

    // Escape.so exists and can be loaded, so the word "refused" shows that the folder rule stopped
    // it and not a missing file.
    LoadPluginLibrary(L"DataProcess/Escape.dll", {L"DataProcess"});
    EXPECT_NE(LastLoadError().find(L"refused"), std::wstring::npos);
}

// A binding keeps the library while the object lives, releases the object (by its Release or
// the library's release export) before the library goes, and says why a binding failed.
TEST_F(LoaderTest, APluginReleasesItsObjectBeforeItsLibraryAndKeepsTheReason) {
    const fs::path file = prog_ / "DataProcess" / "Probe.so";
    // The factory receives this counter's address and the object adds one when released. It is
    // declared outside the inner scope so that it outlives the binding.
    int releases = 0;
    {
        Plugin<IProbe> probe;
        ASSERT_TRUE(probe.Bind<CreateProbeFunc>(LoadLibrary(L"DataProcess/Probe.dll"),
                                                "CreateProbe", &releases))
            << WideToUtf8(probe.error());
        EXPECT_EQ(probe->Answer(), 42);
        EXPECT_TRUE(probe.error().empty());
        // Object and library move together. The count of 0 below shows that moving releases
        // nothing, and the later count of 1 that only the new holder releases.
        Plugin<IProbe> moved = std::move(probe);
        EXPECT_FALSE(probe);
        EXPECT_EQ(moved.library().path(), file);
        EXPECT_EQ(releases, 0);
    }
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(IsLoaded(file));

    Plugin<IProbe> destroyed;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    ASSERT_TRUE((destroyed.BindReleasedBy<CreateProbeFunc, DestroyProbeFunc>(
        LoadLibrary(L"DataProcess/Probe.dll"), "CreateProbe", "DestroyProbe", &releases)));
    // Reset releases the object and unloads the library at once, without waiting for the binding
    // to go out of scope.
    destroyed.Reset();
    EXPECT_EQ(releases, 2);
    EXPECT_FALSE(IsLoaded(file));

    struct Case {
        const char* what;
        // Each case binds into a fresh Plugin, so an error or library left by an earlier case
        // cannot make a later one pass.
        std::function<bool(Plugin<IProbe>&)> bind;
        std::wstring reason;
    };
    const std::vector<Case> cases = {
        {"a library outside the plug-in folders",
         [](Plugin<IProbe>& p) {
             // Bind receives an empty library here. The reason for the refusal must still reach
             // the binding's own error, where the loop looks for it.
             return p.Bind<CreateProbeFunc>(LoadPluginLibrary(L"Other/Probe.so", {L"DataProcess"}),
                                            "CreateProbe", nullptr);
         },
         L"refused"},
        {"a missing library",
         [](Plugin<IProbe>& p) {
             return p.Bind<CreateProbeFunc>(LoadLibrary(L"Missing.dll"), "CreateProbe", nullptr);
         },
         L"not found"},
        {"no factory export",
         [](Plugin<IProbe>& p) {
             return p.Bind<CreateProbeFunc>(LoadLibrary(L"DataProcess/Probe.dll"), "CreateNothing",
                                            nullptr);
         },
         L"CreateNothing"},
        {"no release export",
         [&](Plugin<IProbe>& p) {
             return p.BindReleasedBy<CreateProbeFunc, DestroyProbeFunc>(
                 LoadLibrary(L"DataProcess/Probe.dll"), "CreateProbe", "DestroyNothing", &releases);
         },
         L"DestroyNothing"},
        {"a factory that makes nothing",
         [](Plugin<IProbe>& p) {
             // The probe's factory makes no object when given no counter, so both library and
             // export are found and the binding fails at the last step.
             return p.Bind<CreateProbeFunc>(LoadLibrary(L"DataProcess/Probe.dll"), "CreateProbe",
                                            nullptr);
         },
         L"made nothing through CreateProbe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plugin<IProbe> failed;
        EXPECT_FALSE(c.bind(failed));
        EXPECT_FALSE(failed);
        EXPECT_NE(failed.error().find(c.reason), std::wstring::npos) << WideToUtf8(failed.error());
        EXPECT_FALSE(failed.library());
        EXPECT_FALSE(IsLoaded(file)) << "nothing is kept";
    }
    // Still 2: no failed binding released an object, including the one that was given the counter.
    EXPECT_EQ(releases, 2);
}

// An object whose interface ends by Destroy goes by it, before its library; an object of the
// program's own code keeps no library and is deleted once, whichever binding holds it last.
TEST_F(LoaderTest, APluginEndsAnObjectByDestroyOrHoldsOneOfTheProgramsOwn) {
    const fs::path file = prog_ / "DataProcess" / "Probe.so";
    int releases = 0;
    {
        Plugin<IEndedProbe> ended;
        ASSERT_TRUE(ended.Bind<CreateEndedProbeFunc>(LoadLibrary(L"DataProcess/Probe.dll"),
                                                     "CreateEndedProbe", &releases))
            << WideToUtf8(ended.error());
        EXPECT_EQ(ended->Answer(), 42);
    }
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(IsLoaded(file));

    struct Own {
        explicit Own(int* count) : count(count) {}
        ~Own() { ++*count; }
        int* count;
    };
    // Declared before the bindings, so it is destroyed after them and the destructor of Own has a
    // live counter to write to.
    int deleted = 0;
    Plugin<Own> own(std::make_unique<Own>(&deleted));
    EXPECT_TRUE(own);
    // With no library behind it, a binding is true because of its object alone.
    EXPECT_FALSE(own.library());
    Plugin<Own> moved = std::move(own);
    EXPECT_FALSE(own);
    EXPECT_EQ(deleted, 0);
    moved.Reset();
    EXPECT_FALSE(moved);
    EXPECT_EQ(deleted, 1);
}

// A binding may release its object some way of the caller's, and may release it early while
// the library stays with the caller.
TEST_F(LoaderTest, APluginReleasesAsTheCallerSaysAndCanHandItsLibraryOver) {
    const fs::path file = prog_ / "DataProcess" / "Probe.so";
    int releases = 0, byCaller = 0;
    {
        Plugin<IProbe> probe;
        ASSERT_TRUE(probe.BindReleasedWith<CreateProbeFunc>(
            LoadLibrary(L"DataProcess/Probe.dll"), "CreateProbe",
            [&](IProbe* object) {
                // The two counters check different things: byCaller that the binding ran this
                // function once, releases that the object itself was released once.
                ++byCaller;
                EXPECT_TRUE(IsLoaded(file)) << "released while its code is there";
                object->Release();
            },
            &releases));
        EXPECT_EQ(probe->Answer(), 42);
    }
    EXPECT_EQ(byCaller, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(IsLoaded(file));

    Plugin<IProbe> probe;
    ASSERT_TRUE(probe.Bind<CreateProbeFunc>(LoadLibrary(L"DataProcess/Probe.dll"), "CreateProbe",
                                            &releases));
    {
        // Taking the library releases the object first, raising the count from 1 to 2, and leaves
        // the binding empty. The library then lives as long as kept, so its exports can still be
        // called.
        const Library kept = probe.TakeLibrary();
        EXPECT_EQ(releases, 2);
        EXPECT_FALSE(probe);
        EXPECT_FALSE(probe.library());
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept.GetExportAs<int (*)()>("ProbeAnswer")(), 42);
    }
    EXPECT_FALSE(IsLoaded(file));
    EXPECT_FALSE(probe.TakeLibrary()) << "nothing bound, nothing handed over";
    EXPECT_EQ(releases, 2);
}

// A binding that leaves its object to its holder, one that holds an object made without a
// library, and a library kept for a factory whose objects their users release: the library
// goes only with the binding, and a failed factory binding says why and keeps nothing.
TEST_F(LoaderTest, ABindingMayLeaveItsObjectsToTheirUsers) {
    const fs::path file = prog_ / "DataProcess" / "Probe.so";
    int releases = 0;
    {
        Plugin<IProbe> held;
        // A null release function means the binding does not release the object and only keeps its
        // library loaded.
        ASSERT_TRUE(held.BindReleasedWith<CreateProbeFunc>(LoadLibrary(L"DataProcess/Probe.dll"),
                                                           "CreateProbe", nullptr, &releases));
        // The object is released here, so held must not be used to reach it afterwards; what it
        // still holds is the library.
        held->Release();  // by the holder, at a moment of its own
        EXPECT_EQ(releases, 1);
        EXPECT_TRUE(IsLoaded(file));
    }
    EXPECT_EQ(releases, 1) << "not released again";
    EXPECT_FALSE(IsLoaded(file));

    // An object made by the test's own code. Release deletes it, so it has to be created with new.
    struct StandIn final : IProbe {
        explicit StandIn(int* releases) : releases(releases) {}
        int Answer() const override { return 7; }
        void Release() override {
            ++*releases;
            delete this;
        }
        int* releases;
    };
    Plugin<IProbe> adopted;
    adopted.Adopt(new StandIn(&releases));
    EXPECT_EQ(adopted->Answer(), 7);
    // Adopting null releases the object held so far, taking the count from 1 to 2, and leaves the
    // binding empty.
    adopted.Adopt(nullptr);
    EXPECT_EQ(releases, 2);
    EXPECT_FALSE(adopted);

    {
        PluginFactory<CreateProbeFunc> factory;
        ASSERT_TRUE(factory.Bind(LoadLibrary(L"DataProcess/Probe.dll"), "CreateProbe"))
            << WideToUtf8(factory.error());
        // A factory binding does not track what its factory makes, so the caller must release each
        // object.
        IProbe* first = factory.get()(&releases);
        PluginFactory<CreateProbeFunc> moved = std::move(factory);
        EXPECT_FALSE(factory);
        IProbe* second = moved.get()(&releases);
        // Both objects must go before this scope ends, because the code of their Release leaves
        // with the library. The first was made before the factory moved, and its code is still
        // loaded.
        first->Release();
        second->Release();
        EXPECT_EQ(releases, 4);
        EXPECT_TRUE(IsLoaded(file));
    }
    EXPECT_FALSE(IsLoaded(file));

    const struct {
        const char* what;
        // A function, so that loading waits for the case's turn in the loop and no library is open
        // before then.
        std::function<Library()> load;
        const char* factory;
        std::wstring reason;
    } cases[] = {
        {"a library outside the plug-in folders",
         [] { return LoadPluginLibrary(L"Other/Probe.so", {L"DataProcess"}); }, "CreateProbe",
         L"refused"},
        {"a missing library", [] { return LoadLibrary(L"Missing.dll"); }, "CreateProbe",
         L"not found"},
        {"no factory export", [] { return LoadLibrary(L"DataProcess/Probe.dll"); }, "CreateNothing",
         L"CreateNothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PluginFactory<CreateProbeFunc> failed;
        EXPECT_FALSE(failed.Bind(c.load(), c.factory));
        EXPECT_FALSE(failed);
        EXPECT_NE(failed.error().find(c.reason), std::wstring::npos) << WideToUtf8(failed.error());
        EXPECT_FALSE(failed.library());
        EXPECT_FALSE(IsLoaded(file)) << "nothing is kept";
    }
}

// A pinned library stays loaded when its binding goes.
TEST_F(LoaderTest, APinnedLibraryOutlivesItsBinding) {
    const fs::path file = prog_ / "Pinned" / "Probe.so";  // of its own: it stays mapped
    Copy(file);
    int releases = 0;
    {
        Plugin<IProbe> probe;
        ASSERT_TRUE(
            probe.Bind<CreateProbeFunc>(LoadLibrary(L"Pinned/Probe.so"), "CreateProbe", &releases));
        // Pinning affects only the library: the object is still released when the binding goes, so
        // the count below is 1 while the file stays loaded.
        EXPECT_TRUE(probe.Pin());
    }
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(IsLoaded(file));
    // An empty library has nothing to pin, so the call reports false.
    EXPECT_FALSE(Library().Pin());
}

}  // namespace
