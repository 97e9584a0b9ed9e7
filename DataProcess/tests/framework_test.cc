// The processor framework: binding the source by id with exactly one reference held, the
// saving and loading dispatch by MODE, and the two exports of every processor library.
#include <map>
#include <set>

#include "DataProcess/Bexlan/TimeAdjustProcessor.h"
#include "DataProcess/Logic/Marrisk/SplitProcessor.h"
#include "testsupport/ProcessorTestSupport.h"
#include "testsupport/StubReader.h"

namespace {

using namespace proctest;

// A reader that answers nothing but its description.
using FakeReader = Orvane3::CDescriptionReader;

// A factory that counts the references of each id; an id whose count reaches 0 is destroyed
// and cannot be opened again.
class CountingFactory : public StubFactory {
public:
    std::map<uint32_t, int> counts;
    std::set<uint32_t> destroyed;
    FakeReader reader;

    BOOL OpenReadDataManager(uint32_t id, IReadDataManager** out) override {
        auto it = counts.find(id);
        if (it == counts.end() || destroyed.count(id)) return FALSE;
        ++it->second;
        *out = &reader;
        return TRUE;
    }
    BOOL CloseDataManager(uint32_t id) override {
        auto it = counts.find(id);
        if (it == counts.end() || destroyed.count(id)) return FALSE;
        if (--it->second == 0) destroyed.insert(id);
        return TRUE;
    }
};

TEST(ProcessorFramework, HoldsExactlyOneReferenceOnTheBoundSource) {
    CountingFactory factory;
    factory.counts = {{1, 1}, {2, 1}};
    {
        bexlan::CDataProcessor p(&factory);
        EXPECT_TRUE(p.SetSource(0, 1));
        EXPECT_EQ(factory.counts[1], 2);
        EXPECT_TRUE(p.SetSource(7, 1));  // the same id again; the key is ignored
        EXPECT_EQ(factory.counts[1], 2);
        EXPECT_TRUE(p.SetSource(0, 2));  // another id gives the first one back
        EXPECT_EQ(factory.counts[1], 1);
        EXPECT_EQ(factory.counts[2], 2);
        EXPECT_EQ(p.BoundId(), 2u);
        uint32_t id = 77;
        EXPECT_TRUE(p.GetId(&id));
        EXPECT_EQ(id, 77u);
    }
    EXPECT_EQ(factory.counts[1], 1);
    EXPECT_EQ(factory.counts[2], 1);  // the release gave the last one back
}

TEST(ProcessorFramework, AFailedBindLeavesTheProcessorUnbound) {
    CountingFactory factory;
    factory.counts = {{1, 1}};
    bexlan::CDataProcessor p(&factory);
    ASSERT_TRUE(p.SetSource(0, 1));
    EXPECT_FALSE(p.SetSource(0, 9));  // no such data set
    EXPECT_EQ(p.BoundId(), 0u);
    EXPECT_EQ(factory.counts[1], 1);
    EXPECT_FALSE(p.IsValid(0));
    EXPECT_TRUE(p.SetSource(0, 1));  // a later bind works

    bexlan::CDataProcessor without(nullptr);
    EXPECT_FALSE(without.SetSource(0, 1));
}

// Rebinding the id whose only holder is the processor must not destroy the data set on the way.
TEST(ProcessorFramework, RebindingTheOnlyReferenceKeepsTheDataSet) {
    CountingFactory factory;
    factory.counts = {{5, 0}};
    bexlan::CDataProcessor p(&factory);
    ASSERT_TRUE(p.SetSource(0, 5));
    EXPECT_TRUE(p.SetSource(0, 5));
    EXPECT_TRUE(factory.destroyed.empty());
    EXPECT_EQ(factory.counts[5], 1);
}

TEST(ProcessorFramework, SerializeDispatchesOnMode) {
    CountingFactory factory;
    marrisk::CDataProcessor p(&factory);
    ASSERT_TRUE(p.Configure(L"<INFO/>"));
    struct Case {
        const wchar_t* request;
        int created, opened;
    } cases[] = {
        {L"<SERIALIZEINFO MODE=\"0\"/>", 0, 0},
        {L"<SERIALIZEINFO MODE=\"6\"/>", 0, 0},
        {L"<SERIALIZEINFO MODE=\"128\"/>", 0, 0},
        {L"<SERIALIZEINFO MODE=\"134\"/>", 0, 0},
        {L"<SERIALIZEINFO TYPE=\"3\"/>", 0, 0},
        {L"<SERIALIZEINFO MODE=\"five\"/>", 0, 0},
        {L"not xml", 0, 0},
        {L"<SERIALIZEINFO MODE=\"1\"/>", 1, 0},
        {L"<A><SERIALIZEINFO MODE=\"5\" TYPE=\"3\"/></A>", 1, 0},  // the first MODE anywhere
        {L"<SERIALIZEINFO MODE=\"129\"/>", 0, 1},
        {L"<SERIALIZEINFO MODE=\"133\"/>", 0, 1},
    };
    for (const Case& c : cases) {
        MemoryStorage storage;
        EXPECT_TRUE(p.Serialize(&storage, c.request)) << c.request;
        EXPECT_EQ(storage.created, c.created) << c.request;
        EXPECT_EQ(storage.opened, c.opened) << c.request;
    }
}

TEST(ProcessorFramework, EveryLibraryExportsCreateAndRelease) {
    for (const wchar_t* path : {kMarrisk, kFennick, kCrandel, kBexlan}) {
        Factory();  // the program folder is the build's
        platform::Library library = platform::LoadLibrary(path);
        ASSERT_TRUE(library) << platform::LastLoadError();
        auto create = library.GetExportAs<CreateDataProcessorFunc>(kCreateDataProcessorExport);
        auto release = library.GetExportAs<ReleaseDataProcessorFunc>(kReleaseDataProcessorExport);
        ASSERT_TRUE(create && release);
        release(nullptr);
        IDataProcessor* processor = create();
        ASSERT_NE(processor, nullptr);
        uint32_t id = 5;
        EXPECT_TRUE(processor->GetId(&id));
        EXPECT_EQ(id, 5u);
        release(processor);
    }
}

}  // namespace
