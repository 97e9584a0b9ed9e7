// The mark and alias nodes on a project bus: the node with a recording list view, and a view
// node (id 101, "Probe") that declares the same messages and records what reaches it.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Orvane/analysis/tests/analysis_fixture.h"
#include "Orvane/analysis/tests/fake_list.h"
#include "common/Resource.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

struct Received {
    std::wstring name;
    Orvane3::MessageArg first, second;
    std::wstring text;  // a text argument, copied
};

template <class Node>
class NodeOnBus : public ::testing::Test {
protected:
    void Start(uint16_t infoResource) {
        project.frame.nextView = &listView;
        project.frame.namedInterfaces[{&listView, Orvane3::kListManagerInterface}] =
            static_cast<Orvane3::IPallixManager*>(&listView);
        ASSERT_TRUE(node.Create(L"", nodeId, &project.host));
        ASSERT_TRUE(node.Open());
        project.AddNode(&node);
        probe =
            std::make_unique<ScriptedNode>(project, 101, L"Probe", LoadHtmlResource(infoResource));
        SubscribeBoth(node, *probe);
        probe->handler = [this](const Orvane3::MessageRecord& r, const std::wstring& name) {
            Received got{name, r.first, r.second, {}};
            if (r.first.type == Orvane3::V_BSTR && r.first.AsText()) got.text = r.first.AsText();
            if (r.second.type == Orvane3::V_BSTR && r.second.AsText()) got.text = r.second.AsText();
            received.push_back(got);
            if (onReceive) onReceive(name);
        };
    }
    void TearDown() override {
        node.Close(FALSE);
        project.RemoveNode(node.GetId());
    }

    void Send(uint32_t sender, uint32_t id, Orvane3::MessageArg first,
              Orvane3::MessageArg second = Orvane3::MessageArg::Void()) {
        Orvane3::MessageRecord r;
        r.sender = sender;
        r.id = id;
        r.first = first;
        r.second = second;
        project.PostToDevice(node.GetId(), r);
    }
    std::wstring AskText(uint32_t id, uint32_t sender = 101) {
        std::wstring text = L"(none)";
        Send(sender, id, Orvane3::MessageArg::OutText(&text));
        return text;
    }
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        for (const Received& r : received) names.push_back(r.name);
        return names;
    }
    // Whether another thread can be served by the node while the message is delivered: a
    // receiver that asks the node again from another thread must not wait for the sender.
    static bool ServedFromAnotherThread(const std::function<void()>& ask) {
        auto f = std::async(std::launch::async, ask);
        return f.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    }

    std::filesystem::path TempFolder() { return testsupport::MakeTempFolder("orvane_analysis"); }

    FakeProject project;
    FakeListView listView;
    Node node;
    uint32_t nodeId = 1;
    std::unique_ptr<ScriptedNode> probe;
    std::vector<Received> received;
    std::function<void(const std::wstring&)> onReceive;
};

// Runs a python script over a file; its standard output and error, line by line.
inline std::vector<std::string> RunPython(const std::filesystem::path& folder,
                                          const std::string& script,
                                          const std::filesystem::path& file) {
    const auto scriptFile = folder / "check.py";
    std::ofstream(scriptFile) << script;
    const std::string command =
        std::string(ORVANE_PYTHON) + " " + scriptFile.string() + " " + file.string() + " 2>&1";
    std::vector<std::string> lines;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    ::pclose(out);
    return lines;
}

// The python check of a one-stream table file: its entry names, then the stream decoded as
// UTF-16LE and parsed by python's own XML parser, as "root tag" and "child tag NAME" lines.
inline const char* kTableFileCheck = R"(import sys, zipfile, xml.dom.minidom
z = zipfile.ZipFile(sys.argv[1])
print('entries ' + ','.join(z.namelist()))
data = z.read(z.namelist()[0])
print('bom' if data[:2] in (b'\xff\xfe', b'\xfe\xff') else 'nobom')
text = data.decode('utf-16-le')
body = text[text.index('?>') + 2:]
doc = xml.dom.minidom.parseString(body)
print('root ' + doc.documentElement.tagName + ' ' + doc.documentElement.getAttribute('NAME'))
for c in doc.documentElement.childNodes:
    if c.nodeType == c.ELEMENT_NODE:
        print('child ' + c.tagName + ' ' + c.getAttribute('NAME') + ' ' + str(len([m for m in c.childNodes if m.nodeType == m.ELEMENT_NODE])))
)";
