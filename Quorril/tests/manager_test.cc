// The data manager library through its interfaces: the factory's ids, counts and links, the
// write managers, and the readers of stored runs (plain and buffered) over every store mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ManagerTestSupport.h"
#include "platform/loader.h"

namespace quorril_test {
namespace {

using ::testing::HasSubstr;

std::string Narrow(const std::wstring& text) {
    return platform::WideToUtf8(text);
}

// ---- the factory

TEST(Factory, FirstDataSetOfAProcessHasIdOneAndRefusedOnesUseNone) {
    std::string out;
    ASSERT_EQ(RunCommand(std::string(QUORRIL_RESTORE_CHILD) + " first-id " + QUORRIL_PROGRAM, out),
              0)
        << out;
    EXPECT_EQ(out, "1\n");
}

TEST(Factory, EveryLoadOfTheLibraryGivesTheOneFactory) {
    platform::SetProgramDir(QUORRIL_PROGRAM);
    platform::Library by_name, by_path, by_upper_case;
    IDataManagerFactory* a = LoadDataManagerFactory(by_name);  // "Quorril.dll": a link
    by_path = platform::LoadLibrary(platform::Utf8ToWide(ORVANE_BIN_DIR "/Quorril.so"));
    by_upper_case = platform::LoadLibrary(L"Quorril.DLL");
    ASSERT_TRUE(by_path && by_upper_case);
    auto get = by_path.GetExportAs<GetDataManagerFactoryFunc>(kGetDataManagerFactoryExport);
    auto get_upper =
        by_upper_case.GetExportAs<GetDataManagerFactoryFunc>(kGetDataManagerFactoryExport);
    ASSERT_TRUE(a && get && get_upper);
    EXPECT_EQ(a, GetDataManagerFactory());
    EXPECT_EQ(get(), GetDataManagerFactory());
    EXPECT_EQ(get_upper(), GetDataManagerFactory());
    platform::SetProgramDir({});
}

TEST(Factory, RefusesDescriptionsItCannotMakeWithoutUsingAnId) {
    const wchar_t* refused[] = {
        L"not xml",
        L"<WRITE_DATAMANAGER_INFO><DATA_WIDTH>4</DATA_WIDTH></WRITE_DATAMANAGER_INFO>",
        L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH></WRITE_DATAMANAGER_INFO>",
        L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>4</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
        L"</WRITE_DATAMANAGER_INFO>",
        L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>100</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
        L"</WRITE_DATAMANAGER_INFO>",
        L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4294967295</DATA_WIDTH>"
        L"</WRITE_DATAMANAGER_INFO>",
        L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>-1</DATA_WIDTH>"
        L"</WRITE_DATAMANAGER_INFO>",
        L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
        L"<TYPE>2</TYPE></WRITE_DATAMANAGER_INFO>",
        L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
        L"<STOREMODE>x</STOREMODE></WRITE_DATAMANAGER_INFO>",
    };
    DataSet before(4);
    for (const wchar_t* text : refused) {
        IReadDataManager* reader = nullptr;
        IWriteDataManager* writer = nullptr;
        EXPECT_FALSE(Factory()->CreateWriteDataManager(text, &reader, &writer)) << Narrow(text);
        EXPECT_EQ(reader, nullptr);
        EXPECT_FALSE(LastError().empty()) << Narrow(text);
    }
    DataSet after(4);
    EXPECT_EQ(after.id, before.id + 1);
}

TEST(Factory, DestroysADataSetAtItsLastClose) {
    DataSet set(4);
    const uint32_t id = set.id;
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;
    ASSERT_TRUE(Factory()->OpenReadDataManager(id, &reader));
    ASSERT_TRUE(Factory()->OpenWriteDataManager(id, &writer));
    EXPECT_EQ(reader, set.reader);
    EXPECT_EQ(writer, set.writer);
    EXPECT_TRUE(Factory()->CloseDataManager(id));
    EXPECT_TRUE(Factory()->CloseDataManager(id));
    EXPECT_TRUE(Factory()->CloseDataManager(id));  // the maker's: destroyed
    set.id = 0;
    EXPECT_FALSE(Factory()->CloseDataManager(id));
    reader = nullptr;
    EXPECT_FALSE(Factory()->OpenReadDataManager(id, &reader));
    EXPECT_EQ(reader, nullptr);
}

TEST(DataSetRef, HoldsOneCountFromItsOpenToItsEnd) {
    // Whether the data set outlives the maker's close: only while a reference holds a count.
    auto alive = [](uint32_t id) {
        IReadDataManager* reader = nullptr;
        if (!Factory()->OpenReadDataManager(id, &reader)) return false;
        Factory()->CloseDataManager(id);
        return true;
    };
    {
        DataSet set(4);
        const uint32_t id = set.id;
        DataSetRef ref(Factory(), id);
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref.get(), set.reader);
        EXPECT_EQ(ref.id(), id);
        DataSetRef moved = std::move(ref);
        EXPECT_FALSE(ref);
        EXPECT_TRUE(moved);
        ASSERT_TRUE(Factory()->CloseDataManager(id));  // the maker's count
        set.id = 0;
        EXPECT_TRUE(alive(id)) << "the reference keeps it";
        moved = DataSetRef();  // closes the moved count once
        EXPECT_FALSE(alive(id));
    }
    {
        // Adopted: the maker's count, closed by the reference.
        IReadDataManager* reader = nullptr;
        IWriteDataManager* writer = nullptr;
        ASSERT_TRUE(Factory()->CreateWriteDataManager(Description(2).c_str(), &reader, &writer));
        uint32_t id = 0;
        reader->GetId(&id);
        { DataSetRef adopted = DataSetRef::Adopt(Factory(), id, reader); }
        EXPECT_FALSE(alive(id));
    }
    {
        // Released: the count stays until the holder closes it.
        DataSet set(4);
        DataSetRef ref(Factory(), set.id);
        EXPECT_EQ(ref.Release(), set.reader);
        EXPECT_FALSE(ref);
        EXPECT_TRUE(Factory()->CloseDataManager(set.id));
    }
    // An unknown id opens nothing and closes nothing.
    DataSetRef none(Factory(), 0xFFFFFF00u);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), nullptr);
}

TEST(Factory, DefaultDescriptionMakesAPlainDataSetWithItsTextKept) {
    const std::wstring text =
        L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
        L"</WRITE_DATAMANAGER_INFO>";
    DataSet set;
    ASSERT_TRUE(Factory()->CreateWriteDataManager(text.c_str(), &set.reader, &set.writer));
    set.reader->GetId(&set.id);
    ASSERT_TRUE(set.writer->Initialize(nullptr));
    std::wstring name, info;
    EXPECT_TRUE(Factory()->GetName(set.id, &name));
    EXPECT_EQ(name, text);
    EXPECT_TRUE(set.reader->GetInfo(&info));
    EXPECT_EQ(info, L"<DATAINFO INDEXWIDTHOFBYTE=\"8\" DATAWIDTHOFBYTE=\"4\"/>");
    set.Runs<uint32_t>({{10, 1u}, {20, 3u}, {30, 1u}});
    // Plain: a mask of one bit is ignored, every stored run counts.
    const uint32_t bit1 = 2;
    EXPECT_EQ(Walk(set.reader, &bit1).size(), 3u);
    set.writer->SetInfo(L"<DATA_INFO FREQUENCY=\"100\"/>");
    set.reader->GetInfo(&info);
    EXPECT_EQ(info, L"<DATA_INFO FREQUENCY=\"100\"/>");
}

TEST(Factory, CreatInfoWithoutSourcesGivesAnEmptyProxyAndABadIdGivesNothing) {
    IReadDataManager* proxy = nullptr;
    ASSERT_TRUE(Factory()->CreateReadDataManager(L"<CREATINFO><SOURCE/></CREATINFO>", &proxy, 0));
    uint32_t id = 77;
    EXPECT_FALSE(proxy->GetId(&id));
    EXPECT_EQ(id, 77u);
    int64_t p = 0, end = 0;
    uint8_t value = 0, mask = 0xFF;
    EXPECT_FALSE(proxy->NextRun(&mask, &p, &value));
    EXPECT_FALSE(proxy->GetEnd(&end));
    EXPECT_FALSE(proxy->IsValid(0));

    DataSet before(1);
    IReadDataManager* reader = nullptr;
    EXPECT_FALSE(Factory()->CreateReadDataManager(
        L"<CREATINFO><SOURCE><ID>3</ID><ID>x</ID></SOURCE></CREATINFO>", &reader, 0));
    EXPECT_EQ(reader, nullptr);
    DataSet after(1);
    EXPECT_EQ(after.id, before.id + 1);
}

TEST(Factory, FollowsLinksBothWaysAndThroughCircles) {
    DataSet a(4);
    auto chain = [](uint32_t source) {
        IReadDataManager* reader = nullptr;
        const std::wstring text =
            L"<CREATINFO><SOURCE><ID>" + std::to_wstring(source) + L"</ID></SOURCE></CREATINFO>";
        EXPECT_TRUE(Factory()->CreateReadDataManager(text.c_str(), &reader, 0));
        uint32_t id = 0;
        reader->GetId(&id);
        return id;
    };
    const uint32_t b = chain(a.id);
    const uint32_t c = chain(b);
    EXPECT_EQ(Factory()->CollectSources(c), (IdSet{a.id, b}));
    EXPECT_EQ(Factory()->CollectDependents(a.id), (IdSet{b, c}));
    EXPECT_EQ(Factory()->CollectRootSources({c}), (IdSet{a.id}));
    EXPECT_EQ(Factory()->CollectRootSources({a.id}), (IdSet{a.id}));

    // The links handed out are a copy.
    DependentLinks links = Factory()->GetDependentLinks();
    EXPECT_EQ(links[a.id], (IdSet{b}));
    links[a.id].clear();
    EXPECT_EQ(Factory()->GetDependentLinks()[a.id], (IdSet{b}));

    // Links that run in a circle end every walk.
    Factory()->AddSourceLink(c, b);
    Factory()->AddDependentLink(c, b);
    EXPECT_EQ(Factory()->CollectRootSources({c}), (IdSet{a.id}));
    EXPECT_EQ(Factory()->CollectSources(c), (IdSet{a.id, b, c}));
    Factory()->RemoveSourceLink(c, b);
    Factory()->RemoveDependentLink(c, b);

    // Closing B removes its own entries only.
    Factory()->CloseDataManager(b);
    EXPECT_EQ(Factory()->GetDependentLinks()[a.id], (IdSet{b}));
    EXPECT_EQ(Factory()->CollectSources(c), (IdSet{b}));
    Factory()->CloseDataManager(c);
}

// ---- the run model, for every reader of stored runs

struct Kind {
    const char* name;
    int type;
    int store_mode;
};

void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

class StoredRuns : public ProgramFolder, public ::testing::WithParamInterface<Kind> {};

TEST_P(StoredRuns, AnswerTheRunModel) {
    DataSet set(4, GetParam().type, GetParam().store_mode);
    const uint32_t all = 0xFFFFFFFF;
    IReadDataManager* r = set.reader;
    uint32_t v = 99;
    int64_t p = 0, end = -1;
    uint64_t count = 9;

    // Empty.
    EXPECT_TRUE(r->IsValid(0));
    EXPECT_TRUE(r->GetEnd(&end));
    EXPECT_EQ(end, 0);
    EXPECT_TRUE(r->GetRunCount(&count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(r->GetValue(&all, 0, &v));
    EXPECT_FALSE(r->NextRun(&all, &p, &v));
    EXPECT_FALSE(r->PrevRun(&all, &p, &v));
    EXPECT_TRUE(r->GetLast(&end, &v));
    EXPECT_EQ(end, 0);
    EXPECT_EQ(v, 99u);

    // One run up to 100.
    set.Runs<uint32_t>({{100, 7u}});
    EXPECT_TRUE(r->GetValue(&all, 0, &v));
    EXPECT_EQ(v, 7u);
    EXPECT_TRUE(r->GetValue(&all, 99, &v));
    EXPECT_FALSE(r->GetValue(&all, 100, &v));
    v = 55;
    EXPECT_TRUE(r->NextRun(&all, &p, &v));
    EXPECT_EQ(p, 100);
    EXPECT_EQ(v, 55u);  // no run after the end: the cell stays
    EXPECT_FALSE(r->NextRun(&all, &p, &v));
    EXPECT_EQ(p, 100);

    // Four runs: [0,100) [100,150) [150,200) [200,260).
    set.Runs<uint32_t>({{150, 8u}, {200, 9u}, {260, 10u}});
    EXPECT_EQ(Walk(r),
              (std::vector<StoredRun>{{0, 100, 7}, {100, 150, 8}, {150, 200, 9}, {200, 260, 10}}));
    struct Back {
        int64_t from, to;
        uint32_t value;
        bool moved;
    } backs[] = {{210, 200, 10, true},  {200, 150, 9, true}, {260, 200, 10, true},
                 {1000, 200, 10, true}, {50, 0, 7, true},    {0, 0, 0, false}};
    for (const Back& b : backs) {
        p = b.from;
        v = 0;
        EXPECT_EQ(r->PrevRun(&all, &p, &v), b.moved ? TRUE : FALSE) << b.from;
        EXPECT_EQ(p, b.to) << b.from;
        EXPECT_EQ(v, b.value) << b.from;
    }
    // A reader that walked on reads the run before again (a decoder going back to where a
    // frame began), then walks on from there.
    struct Step {
        bool next;  // NextRun from `at`, else GetValue at `at`
        int64_t at, to;
        uint32_t value;
    } steps[] = {{true, 0, 100, 8},    {false, 50, 50, 7},   {true, 60, 100, 8},
                 {true, 100, 150, 9},  {true, 150, 200, 10}, {false, 150, 150, 9},
                 {false, 199, 199, 9}, {true, 170, 200, 10}, {false, 100, 100, 8},
                 {true, 120, 150, 9},  {true, 150, 200, 10}, {true, 200, 260, 10}};
    for (const Step& step : steps) {
        p = step.at;
        v = 0;
        EXPECT_TRUE(step.next ? r->NextRun(&all, &p, &v) : r->GetValue(&all, p, &v)) << step.at;
        EXPECT_EQ(p, step.to) << step.at;
        EXPECT_EQ(v, step.next && step.to == 260 ? 0u : step.value) << step.at;
    }
    uint64_t run = 0;
    EXPECT_TRUE(r->FindRun(150, &run));
    EXPECT_EQ(run, 2u);
    EXPECT_TRUE(r->FindRun(-5, &run));
    EXPECT_EQ(run, 0u);
    EXPECT_TRUE(r->GetRunPosition(4, &p));
    EXPECT_EQ(p, 260);
    EXPECT_FALSE(r->GetRunPosition(5, &p));
    EXPECT_TRUE(r->GetLast(&end, &v));
    EXPECT_EQ(end, 260);
    EXPECT_EQ(v, 10u);
    EXPECT_TRUE(r->GetRunCount(&count));
    EXPECT_EQ(count, 4u);

    // Cleared: empty again, and new runs read from scratch.
    EXPECT_TRUE(set.writer->Clear());
    EXPECT_EQ(Walk(r), std::vector<StoredRun>{});
    set.Runs<uint32_t>({{5, 1u}, {6, 2u}});
    EXPECT_EQ(Walk(r), (std::vector<StoredRun>{{0, 5, 1}, {5, 6, 2}}));
}

// A block of runs from the position through ReadRuns, or through ViewRuns (then `in_place`
// counts the blocks it saw in the reader's storage): starts and values copied out.
size_t ReadBlock(IRunBlockReader* blocks, bool view, int64_t position, int64_t* starts,
                 uint64_t* values, size_t max, size_t& in_place) {
    if (!view) return blocks->ReadRuns(position, starts, values, max);
    int64_t own_starts[300];
    uint64_t own_values[300];
    RunView seen;
    const size_t n = blocks->ViewRuns(position, own_starts, own_values, max, &seen);
    EXPECT_EQ(seen.count, n);
    if (n > 0 && seen.starts != own_starts) ++in_place;
    for (size_t k = 0; k < n; ++k) {
        starts[k] = seen.starts[k];
        values[k] = WithRunValues(seen, [k](const auto* v) { return uint64_t{v[k]}; });
    }
    return n;
}

// Every run of the reader, a block at a time, each from the start of the last run of the
// block before.
std::vector<StoredRun> BlockWalk(IBasicDataManager* reader, bool view, size_t& in_place) {
    auto* blocks = dynamic_cast<IRunBlockReader*>(reader);
    std::vector<StoredRun> runs;
    int64_t starts[300], end = 0;
    uint64_t values[300];
    if (!blocks || !reader->GetEnd(&end)) return runs;
    size_t n = ReadBlock(blocks, view, 0, starts, values, 300, in_place);
    for (; n >= 2; n = ReadBlock(blocks, view, starts[n - 1], starts, values, 300, in_place))
        for (size_t k = 0; k + 1 < n; ++k) runs.push_back({starts[k], starts[k + 1], values[k]});
    if (n == 1) runs.push_back({starts[0], end, values[0]});
    return runs;
}

// A walk a block of runs at a time, copied out or seen in place, gives every run once, across
// the pieces of the storage and while the data grows, and stops below the data end.
TEST_P(StoredRuns, GiveBlocksOfRunsInOrder) {
    for (const bool view : {false, true}) {
        SCOPED_TRACE(view ? "ViewRuns" : "ReadRuns");
        DataSet set(4, GetParam().type, GetParam().store_mode);
        auto* blocks = dynamic_cast<IRunBlockReader*>(set.reader);
        ASSERT_TRUE(blocks);
        int64_t starts[300];
        uint64_t values[300];
        size_t in_place = 0;
        EXPECT_EQ(ReadBlock(blocks, view, 0, starts, values, 300, in_place), 0u);  // no data
        int64_t end = 0;
        uint32_t k = 0;
        auto append = [&](uint32_t runs) {
            for (uint32_t i = 0; i < runs; ++i, ++k) {
                const uint32_t v = k * 2654435761u;
                ASSERT_TRUE(set.writer->Append(end, end + 1 + k % 5, &v));
                end += 1 + k % 5;
            }
        };
        // Each block from the start of the last run of the one before; a walk that reaches the
        // last run waits there for more data.
        int64_t at = 0;
        uint32_t seen = 0;
        auto walk = [&] {
            for (size_t n; (n = ReadBlock(blocks, view, at, starts, values, 300, in_place)) >= 2;
                 at = starts[n - 1])
                for (size_t i = 1; i < n; ++i, ++seen) {
                    ASSERT_GT(starts[i], starts[i - 1]);
                    ASSERT_LT(starts[i], end);
                    ASSERT_EQ(values[i], uint64_t{(seen + 1) * 2654435761u}) << seen;
                }
        };
        for (uint32_t round : {1u, 1000u, 300000u, 7u}) {
            append(round);
            walk();
            EXPECT_EQ(seen + 1, k) << round;
        }
        // The arrays of the data set hold the runs one after the other: read without a copy.
        if (view) {
            EXPECT_GT(in_place, 0u);
        }
        // From inside a run, and past the end.
        ASSERT_EQ(ReadBlock(blocks, view, 4, starts, values, 300, in_place), 300u);  // [3, 6)
        EXPECT_EQ(starts[0], 3);
        EXPECT_EQ(starts[1], 6);
        EXPECT_EQ(values[1], uint64_t{3 * 2654435761u});
        EXPECT_EQ(ReadBlock(blocks, view, end, starts, values, 300, in_place), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, StoredRuns,
                         ::testing::Values(Kind{"PlainAutoVector", 0, 0},
                                           Kind{"PlainAutoDeque", 0, 1}, Kind{"PlainVector", 0, 2},
                                           Kind{"PlainFile", 0, 4}, Kind{"BufferedDeque", 1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Views show the values as numbers of the cell whatever the width, the same as a walk of
// single runs reads them.
TEST(StoredRunsOfEveryWidth, ViewsShowTheValuesOfTheirCells) {
    for (const uint32_t width : {1u, 2u, 3u, 4u, 5u, 8u}) {
        SCOPED_TRACE(width);
        DataSet set(width);
        const uint64_t top = width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
        for (uint64_t k = 0; k < 3000; ++k) {
            const uint64_t cell = (k * 0x9E3779B97F4A7C15u) & top;  // the low bytes are the cell
            ASSERT_TRUE(set.writer->Append(static_cast<int64_t>(2 * k),
                                           static_cast<int64_t>(2 * k + 2), &cell));
        }
        size_t in_place = 0;
        const std::vector<StoredRun> runs = Walk(set.reader);
        ASSERT_EQ(runs.size(), 3000u);
        EXPECT_EQ(BlockWalk(set.reader, true, in_place), runs);
        EXPECT_GT(in_place, 0u);
    }
}

// One thread reads many data sets, one after the other, each destroyed after it was read: a
// thread's cursors are shared by readers in turn, and none may lead into another's runs.
TEST(StoredRunsOfManyReaders, ThreadCursorsNeverLeadIntoAnotherDataSet) {
    for (uint32_t k = 0; k < 40; ++k) {
        DataSet set(4);
        const uint32_t v0 = k, v1 = k + 1000;
        set.writer->Append(0, 5000, &v0);
        set.writer->Append(5000, 10000 + k, &v1);
        const uint32_t all = ~0u;
        uint32_t v = 0;
        int64_t p = 9000;
        ASSERT_TRUE(set.reader->GetValue(&all, 7000, &v));
        EXPECT_EQ(v, v1);
        ASSERT_TRUE(set.reader->PrevRun(&all, &p, &v));
        EXPECT_EQ(p, 5000);
        ASSERT_TRUE(set.reader->GetValue(&all, 100, &v));
        EXPECT_EQ(v, v0);
        EXPECT_EQ(Walk(set.reader),
                  (std::vector<StoredRun>{{0, 5000, k}, {5000, 10000 + k, k + 1000}}));
    }
}

// ---- the write manager

TEST(WriteManager, AppendsGapRunsAndRefusesRunsThatDoNotExtendTheData) {
    DataSet set(2);
    const uint16_t v = 1, w = 2, x = 3;
    EXPECT_TRUE(set.writer->Append(0, 100, &v));
    EXPECT_TRUE(set.writer->Append(150, 200, &w));  // gap [100,150) of 0
    EXPECT_TRUE(set.writer->Append(50, 300, &x));   // begins at the data end
    EXPECT_TRUE(set.writer->Append(300, 310, &x));  // the same value: a run of its own
    const std::vector<StoredRun> expected{
        {0, 100, 1}, {100, 150, 0}, {150, 200, 2}, {200, 300, 3}, {300, 310, 3}};
    EXPECT_EQ(Walk(set.reader), expected);
    struct Refused {
        int64_t begin, end;
    } refused[] = {{300, 310}, {0, 200}, {400, 400}, {500, 450}, {310, 310}};
    for (const Refused& r : refused) {
        EXPECT_FALSE(set.writer->Append(r.begin, r.end, &v)) << r.begin << " " << r.end;
        EXPECT_THAT(Narrow(LastError()), HasSubstr("does not extend the data"));
    }
    EXPECT_EQ(Walk(set.reader), expected);
}

TEST(WriteManager, NeedsInitializeBeforeItsFirstRun) {
    DataSet set(4, 0, 1, /*initialize=*/false);
    const uint32_t v = 1;
    EXPECT_FALSE(set.reader->IsValid(0));
    EXPECT_FALSE(set.writer->Append(0, 10, &v));
    int64_t p = 0;
    uint32_t cell = 0;
    EXPECT_FALSE(set.reader->GetValue(&v, 0, &cell));
    EXPECT_FALSE(set.reader->NextRun(&v, &p, &cell));
    EXPECT_TRUE(set.writer->Initialize(nullptr));
    EXPECT_TRUE(set.writer->Append(0, 10, &v));
    EXPECT_EQ(Walk(set.reader), (std::vector<StoredRun>{{0, 10, 1}}));
}

TEST(WriteManager, InitializeTakesAStoreModeOfTheSameGroupOnly) {
    DataSet set(4);
    const uint32_t v = 5;
    set.Runs<uint32_t>({{10, 1u}});
    auto text = [](const wchar_t* mode) {
        return std::wstring(L"<WRITE_DATAMANAGER_INFO><STOREMODE>") + mode +
               L"</STOREMODE></WRITE_DATAMANAGER_INFO>";
    };
    EXPECT_FALSE(set.writer->Initialize(text(L"abc").c_str()));
    EXPECT_FALSE(set.writer->Initialize(text(L"5").c_str()));
    EXPECT_FALSE(set.writer->Initialize(text(L"8").c_str()));
    EXPECT_EQ(Walk(set.reader), (std::vector<StoredRun>{{0, 10, 1}}));  // refused: nothing changed
    EXPECT_TRUE(set.writer->Initialize(L"not a description"));          // no STOREMODE: mode kept
    EXPECT_EQ(Walk(set.reader), std::vector<StoredRun>{});
    EXPECT_TRUE(set.writer->Initialize(text(L"2").c_str()));
    EXPECT_TRUE(set.writer->Append(0, 20, &v));
    EXPECT_EQ(Walk(set.reader), (std::vector<StoredRun>{{0, 20, 5}}));
}

class FileBacked : public ProgramFolder {};

TEST_F(FileBacked, StoreModeFourKeepsRunsInATemporaryFile) {
    DataSet set(8, 0, 1);
    ASSERT_TRUE(set.writer->Initialize(
        L"<WRITE_DATAMANAGER_INFO><STOREMODE>4</STOREMODE></WRITE_DATAMANAGER_INFO>"));
    for (int64_t i = 0; i < 1000; ++i) {
        const int64_t value = i * 3;
        ASSERT_TRUE(set.writer->Append(i * 10, i * 10 + 10, &value));
    }
    const auto folder = Scratch("Halvorne") / "OvLogic";
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files += e.path().extension() == ".HQD";
    EXPECT_EQ(files, 2u);  // index and data
    const std::vector<StoredRun> runs = Walk(set.reader);
    ASSERT_EQ(runs.size(), 1000u);
    EXPECT_EQ(runs[999], (StoredRun{9990, 10000, 2997}));
}

// A caller's buffer of runs in the three layouts: 8-byte positions, 4-byte values.
struct Layout {
    int store_mode;
    std::vector<size_t> index_offsets;
    std::vector<size_t> value_offsets;
};

void PrintTo(const Layout& l, std::ostream* os) {
    *os << "store mode " << l.store_mode;
}

class BufferLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(BufferLayouts, FinishAdoptsTheBufferWithoutReadingPastIt) {
    const Layout& layout = GetParam();
    const int64_t ends[] = {0, 10, 25, 40};
    const uint32_t values[] = {0xA, 0xB, 0xC};
    for (const size_t size : {size_t{44}, size_t{47}}) {
        // On the heap with the exact size, so that a read past it is caught.
        std::unique_ptr<std::byte[]> buffer(new std::byte[size]);
        std::memset(buffer.get(), 0xEE, size);
        for (size_t i = 0; i < 4; ++i) std::memcpy(&buffer[layout.index_offsets[i]], &ends[i], 8);
        for (size_t i = 0; i < 3; ++i) std::memcpy(&buffer[layout.value_offsets[i]], &values[i], 4);
        DataSet set(4, 0, layout.store_mode, /*initialize=*/false);
        EXPECT_TRUE(set.writer->Finish(buffer.get(), static_cast<int64_t>(size)));
        const std::vector<StoredRun> runs{{0, 10, 0xA}, {10, 25, 0xB}, {25, 40, 0xC}};
        EXPECT_EQ(Walk(set.reader), runs);
        // Blocks seen in the buffer where its layout holds the runs one after the other.
        size_t in_place = 0;
        EXPECT_EQ(BlockWalk(set.reader, true, in_place), runs);
        EXPECT_EQ(in_place > 0, layout.store_mode == 5) << in_place;
        const uint32_t v = 1;
        EXPECT_FALSE(set.writer->Append(40, 50, &v));
    }
    // A buffer too short for all three runs holds the two whose end entry lies inside it.
    std::unique_ptr<std::byte[]> small(new std::byte[36]);
    std::memset(small.get(), 0, 36);
    DataSet set(4, 0, layout.store_mode, /*initialize=*/false);
    EXPECT_TRUE(set.writer->Finish(small.get(), 36));
    uint64_t count = 0;
    set.reader->GetRunCount(&count);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(set.writer->Finish(small.get(), 7));
}

INSTANTIATE_TEST_SUITE_P(ThreeLayouts, BufferLayouts,
                         ::testing::Values(Layout{7, {0, 12, 24, 36}, {8, 20, 32}},
                                           Layout{6, {12, 20, 28, 36}, {0, 4, 8}},
                                           Layout{5, {0, 8, 16, 24}, {32, 36, 40}}),
                         [](const auto& info) {
                             return "StoreMode" + std::to_string(info.param.store_mode);
                         });

TEST(WriteManager, FinishInAModeOfItsOwnArraysEmptiesTheDataSet) {
    DataSet set(4);
    set.Runs<uint32_t>({{10, 1u}});
    std::byte buffer[44] = {};
    EXPECT_TRUE(set.writer->Finish(buffer, 44));
    EXPECT_EQ(Walk(set.reader), std::vector<StoredRun>{});
}

TEST(WriteManager, BufferedDataSetsHoldValuesOfAtMostEightBytes) {
    DataSet wide(16, 1, 3, /*initialize=*/false);
    EXPECT_FALSE(wide.writer->Initialize(nullptr));
    EXPECT_THAT(Narrow(LastError()), HasSubstr("at most 8 bytes"));
}

TEST(WriteManager, CopiesTheRunsOfAnotherDataSetBetweenTwoPositions) {
    DataSet source(4), copy(4), other_width(2);
    source.Runs<uint32_t>({{10, 1u}, {20, 2u}, {30, 3u}, {40, 4u}});
    EXPECT_TRUE(copy.writer->CopyFrom(source.id, 15, 35));
    EXPECT_EQ(Walk(copy.reader),
              (std::vector<StoredRun>{{0, 15, 0}, {15, 20, 2}, {20, 30, 3}, {30, 35, 4}}));
    EXPECT_FALSE(other_width.writer->CopyFrom(source.id, 0, 40));
    EXPECT_FALSE(copy.writer->CopyFrom(999999, 0, 40));
}

TEST(WriteManager, UpdatesNoDependentsWhenThereAreNone) {
    DataSet set(4);
    EXPECT_TRUE(set.writer->UpdateDependents(100));
}

// ---- masks

// Values whose bit 0 changes every 7th run, bit 1 at every run, bit 2 every 45th run (further
// than a walk reads in place before it asks the change index) and bit 3 once, at run 1234.
std::vector<StoredRun> Alternating(DataSet& set, int runs) {
    std::vector<StoredRun> all;
    int64_t begin = 0;
    for (int i = 0; i < runs; ++i) {
        const uint64_t v = ((i / 7) & 1) | ((i & 1) << 1) | (((i / 45) & 1) << 2) |
                           (uint64_t{i >= 1234} << 3) | 0xF0;
        const int64_t end = begin + 1 + (i % 5);
        EXPECT_TRUE(set.writer->Append(begin, end, &v));
        all.push_back({begin, end, v});
        begin = end;
    }
    return all;
}

// The runs as a reader that honours the mask must give them.
std::vector<StoredRun> Masked(const std::vector<StoredRun>& runs, uint64_t mask) {
    std::vector<StoredRun> out;
    for (const StoredRun& r : runs) {
        if (!out.empty() && out.back().value == (r.value & mask))
            out.back().end = r.end;
        else
            out.push_back({r.begin, r.end, r.value & mask});
    }
    return out;
}

TEST(BufferedReader, StepsOverRunsWhoseMaskedBitsStay) {
    DataSet set(8, 1, 3);
    const std::vector<StoredRun> runs = Alternating(set, 2000);
    for (const uint64_t mask : {uint64_t{1}, uint64_t{2}, uint64_t{4}, uint64_t{8}, uint64_t{0xC},
                                uint64_t{0xF0}, ~uint64_t{0}}) {
        const std::vector<StoredRun> expected = Masked(runs, mask);
        EXPECT_EQ(Walk(set.reader, &mask), expected) << mask;
        // Backward from the end through every masked run start.
        int64_t p = runs.back().end;
        uint64_t v = 0;
        for (size_t k = expected.size(); k-- > 0;) {
            ASSERT_TRUE(set.reader->PrevRun(&mask, &p, &v)) << mask << " " << k;
            ASSERT_EQ(p, expected[k].begin) << mask;
            ASSERT_EQ(v, expected[k].value) << mask;
        }
        EXPECT_FALSE(set.reader->PrevRun(&mask, &p, &v));
        uint64_t at = 0;
        EXPECT_TRUE(set.reader->GetValue(&mask, runs[10].begin, &at));
        EXPECT_EQ(at, runs[10].value & mask);
    }
}

// The mask counts as "every bit" only when it holds every bit of the value's width.
TEST(BufferedReader, FullMaskIsMeasuredByTheValueWidth) {
    DataSet bytes(1, 1, 3), words(8, 1, 3);
    const uint8_t a = 1, b = 2;
    bytes.writer->Append(0, 10, &a);
    bytes.writer->Append(10, 20, &b);
    const uint8_t all_bits = 0xFF;
    EXPECT_EQ(Walk(bytes.reader, &all_bits).size(), 2u);
    // Changes only above bit 31: a mask of the low 32 bits sees one run.
    const uint64_t low = 0x5, high = 0x100000005;
    words.writer->Append(0, 10, &low);
    words.writer->Append(10, 20, &high);
    const uint64_t low_bits = 0xFFFFFFFF;
    EXPECT_EQ(Walk(words.reader, &low_bits), (std::vector<StoredRun>{{0, 20, 5}}));
}

TEST(BufferedReader, FinishedBufferIsSearchedUnderAMask) {
    struct {
        int64_t position;
        uint8_t value;
    } __attribute__((packed)) records[4] = {{0, 1}, {10, 3}, {20, 1}, {30, 0}};
    // Cross layout: index entry, value, index entry ... the last entry is the end.
    DataSet set(1, 1, 7, /*initialize=*/false);
    ASSERT_TRUE(set.writer->Finish(records, 8 * 4 + 3));
    const uint8_t bit1 = 2;
    EXPECT_EQ(Walk(set.reader, &bit1),
              (std::vector<StoredRun>{{0, 10, 0}, {10, 20, 2}, {20, 30, 0}}));
}

}  // namespace
}  // namespace quorril_test
