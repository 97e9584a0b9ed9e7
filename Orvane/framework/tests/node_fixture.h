// A project of scripted module nodes for the tests.
#pragma once

#include "Orvane/framework/tests/test_support.h"

// The parts go in as raw XML, so the caller must escape names. With an empty type the MSGTYPE
// attribute is left out.
inline std::wstring Msg(const std::wstring& name, uint32_t id, const std::wstring& type = L"",
                        const std::wstring& extra = L"") {
    std::wstring m = L"<MSG NAME=\"" + name + L"\" ID=\"" + std::to_wstring(id) + L"\"";
    if (!type.empty()) m += L" MSGTYPE=\"" + type + L"\"";
    return m + L" " + extra + L"/>";
}

inline std::wstring Info(const std::wstring& body, bool transparent = false) {
    return L"<INFO NAME=\"\"><COMMAND" + std::wstring(transparent ? L" TYPE=\"1\"" : L"") +
           L"><MODE NAME=\"M\">" + body + L"</MODE></COMMAND></INFO>";
}

inline std::wstring InBus(const std::wstring& name, const std::wstring& type,
                          const std::wstring& child = L"", const std::wstring& extra = L"") {
    return L"<INBUS NAME=\"" + name + L"\" CAPTION=\"" + name + L" in\" TIP=\"tip\" DATATYPE=\"" +
           type + L"\" CHILDTYPE=\"" + child + L"\" " + extra + L"/>";
}

inline std::wstring OutBus(const std::wstring& name, const std::wstring& type,
                           const std::wstring& child = L"", const std::wstring& extra = L"") {
    return L"<OUTBUS NAME=\"" + name + L"\" CAPTION=\"" + name + L" out\" TIP=\"" + name +
           L" tip\" DATATYPE=\"" + type + L"\" CHILDTYPE=\"" + child + L"\" " + extra + L"/>";
}

class NodeTest : public ::testing::Test {
protected:
    struct Made {
        // Both pointers are borrowed from the fixture: node is valid until TearDown, script until
        // the fixture is destroyed.
        CBaseDevice* node;
        TestModuleScript* script;
    };

    // A node with the given id made from the test module library.
    Made Make(uint32_t id, const std::wstring& info, bool open = true,
              std::map<std::wstring, uint32_t> dataIds = {}) {
        auto script = std::make_unique<TestModuleScript>();
        // Set before Create, because the node reads its message table from this text while it is
        // being created.
        script->info = info;
        script->dataIds = std::move(dataIds);
        // The serial keeps keys apart when a test makes the same id twice: s101_0, then s101_1.
        const std::wstring key = L"s" + std::to_wstring(id) + L"_" + std::to_wstring(serial_++);
        TestModules::Register(key, script.get());
        auto node = std::make_unique<CBaseDevice>();
        // EXPECT and not ASSERT, since the fatal checks of gtest need a function that returns
        // void.
        EXPECT_TRUE(node->Create(TestModules::Item(key, L"N" + std::to_wstring(id)).c_str(), id,
                                 &project.host));
        project.AddNode(node.get());
        if (open) {
            EXPECT_TRUE(node->Open());
        }
        // Taken before the moves below, which empty the local pointers but leave the objects where
        // they are.
        Made m{node.get(), script.get()};
        scripts_.push_back(std::move(script));
        nodes_.push_back(std::move(node));
        return m;
    }

    uint32_t Link(uint32_t from, uint32_t to) {
        const uint32_t id = project.links.CreateLink(from, to);
        EXPECT_NE(id, 0u);
        return id;
    }

    void TearDown() override {
        // Links go first, then the nodes close while still registered with the project, and only
        // then are they removed and destroyed. A node that the test closed itself is closed again
        // here, so a second Close must do no harm.
        project.links.Reset();
        for (auto& n : nodes_) n->Close(FALSE);
        for (auto& n : nodes_) project.RemoveNode(n->GetId());
        nodes_.clear();
    }

    FakeProject project;

private:
    int serial_ = 0;
    // Declared before nodes_ and so destroyed after it, as a module writes to its script when
    // released.
    std::vector<std::unique_ptr<TestModuleScript>> scripts_;
    std::vector<std::unique_ptr<CBaseDevice>> nodes_;
};
