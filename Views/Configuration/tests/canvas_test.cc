// The project canvas against a recording project: what it asks the project, what it keeps
// on the canvas, the boxes' state texts, the stored positions and the layout.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Views/Configuration/core/ProjectCanvas.h"
#include "common/xml/XmlDom.h"
#include "platform/folders.h"
#include "platform/number.h"
#include "platform/text.h"
#include "testsupport/InstalledCatalogue.h"

namespace flowchart {
namespace {

// A project that keeps its nodes and links and records every call that changes something.
class RecordingProject final : public Orvane3::IOVProjectManager {
public:
    struct Node {
        uint32_t type = 0;
        uint32_t oldId = 0;
        std::wstring name;
        std::wstring state;
        std::wstring description;
    };
    struct Link {
        uint32_t from = 0xFFFFFFFFu, to = 0xFFFFFFFFu, oldId = 0;
    };
    std::map<uint32_t, Node> nodes;
    std::map<uint32_t, Link> links;
    std::vector<std::wstring> calls;
    uint32_t nextNode = 101;
    uint32_t nextLink = kFirstLinkId;
    bool refuseLinks = false;
    bool refuseNewLinks = false;  // AddDevice(0) fails
    bool refuseRemoval = false;   // RemoveItem keeps every item
    std::wstring projectTextOverride;

    uint32_t AddNode(uint32_t type, const std::wstring& name) {
        uint32_t id = nextNode++;
        nodes[id] = {type, id, name, L"", L""};
        return id;
    }
    uint32_t AddLink(uint32_t from, uint32_t to) {
        uint32_t id = nextLink++;
        links[id] = {from, to, id};
        return id;
    }

    BOOL GetProjectXml(std::wstring* xml) override {
        if (!projectTextOverride.empty()) {
            *xml = projectTextOverride;
            return TRUE;
        }
        std::wstring text = L"<PROJECT>";
        for (const auto& [id, n] : nodes) {
            text += L"<DEVICE ID=\"" + std::to_wstring(id) + L"\" OLDID=\"" +
                    std::to_wstring(n.oldId) + L"\" TYPE=\"" + std::to_wstring(n.type) + L"\"/>";
        }
        for (const auto& [id, l] : links) {
            text += L"<LINK ID=\"" + std::to_wstring(id) + L"\" OLDID=\"" +
                    std::to_wstring(l.oldId) + L"\" TYPE=\"0\" FROM=\"" +
                    std::to_wstring(l.from) + L"\" TO=\"" + std::to_wstring(l.to) + L"\"/>";
        }
        *xml = text + L"</PROJECT>";
        return TRUE;
    }
    BOOL AddDevice(uint32_t type, uint32_t* id) override {
        if (type == 0 && refuseNewLinks) {
            calls.push_back(L"AddDevice 0 refused");
            *id = 0;
            return FALSE;
        }
        *id = type == 0 ? AddLink(0xFFFFFFFFu, 0xFFFFFFFFu) : AddNode(type, L"node");
        calls.push_back(L"AddDevice " + std::to_wstring(type) + L" -> " + std::to_wstring(*id));
        return TRUE;
    }
    BOOL SerializeDevice(Orvane3::IOVStorage*, const wchar_t*, uint32_t) override { return FALSE; }
    BOOL SerializeConnections(Orvane3::IOVStorage*, const wchar_t*, uint32_t, uint32_t) override {
        return FALSE;
    }
    BOOL UpdateLink(uint32_t id, const wchar_t* text) override {
        calls.push_back(L"UpdateLink " + std::to_wstring(id) + L" " + text);
        if (refuseLinks || !links.count(id)) return FALSE;
        std::wstring from, to;
        GetAttributeByXPath(text, L"FROM", from);
        GetAttributeByXPath(text, L"TO", to);
        uint64_t f = 0, t = 0;
        platform::ParseUInt64Exact(from, f);
        platform::ParseUInt64Exact(to, t);
        links[id].from = static_cast<uint32_t>(f);
        links[id].to = static_cast<uint32_t>(t);
        return TRUE;
    }
    BOOL RemoveItem(uint32_t id) override {
        calls.push_back(L"RemoveItem " + std::to_wstring(id));
        if (refuseRemoval) return FALSE;
        if (nodes.count(id)) {
            // The project detaches the node's links, as the real one does.
            for (auto& [linkId, l] : links) {
                if (l.from == id) l.from = 0xFFFFFFFFu;
                if (l.to == id) l.to = 0xFFFFFFFFu;
            }
        }
        nodes.erase(id);
        links.erase(id);
        return TRUE;
    }
    int CanConnect(uint32_t, uint32_t) override { return 3; }
    BOOL GetDeviceText(uint32_t id, std::wstring* text) override {
        if (auto it = nodes.find(id); it != nodes.end()) {
            *text = it->second.state;
            return TRUE;
        }
        if (links.count(id)) {
            *text = L"1";
            return TRUE;
        }
        return FALSE;
    }
    BOOL GetDeviceName(uint32_t id, Orvane3::DeviceTypeInfo* info) override {
        auto it = nodes.find(id);
        if (it == nodes.end()) return FALSE;
        info->type = it->second.name;
        info->setupTemplate = it->second.description;
        return TRUE;
    }
    BOOL QueryDevice(uint32_t id, const wchar_t*, const Orvane3::MessageArg& arg) override {
        auto it = nodes.find(id);
        if (it == nodes.end()) return FALSE;
        if (auto* out = arg.AsPointer<std::wstring>()) *out = it->second.name;
        return TRUE;
    }
    BOOL DeviceCommand(uint32_t id, const wchar_t* command) override {
        calls.push_back(L"DeviceCommand " + std::to_wstring(id) + L" \"" + command + L"\"");
        return TRUE;
    }
    BOOL Reserved(WPARAM, LPARAM) override { return FALSE; }

    // The ids change as when a saved project is opened again: every item gets a new id and
    // keeps the one of the file as its old id.
    void Reopen() {
        std::map<uint32_t, uint32_t> renumber;
        std::map<uint32_t, Node> n2;
        std::map<uint32_t, Link> l2;
        uint32_t nn = 201, nl = kFirstLinkId + 100;
        for (auto& [id, n] : nodes) {
            renumber[id] = nn;
            n.oldId = id;
            n2[nn++] = n;
        }
        for (auto& [id, l] : links) {
            Link copy = l;
            copy.oldId = id;
            copy.from = renumber.count(l.from) ? renumber[l.from] : l.from;
            copy.to = renumber.count(l.to) ? renumber[l.to] : l.to;
            l2[nl++] = copy;
        }
        nodes = n2;
        links = l2;
    }
    int Count(const std::wstring& prefix) const {
        int n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

struct Canvas {
    RecordingProject project;
    ProjectCanvas canvas;
    std::vector<std::wstring> refusals;
    Canvas() {
        canvas.SetProject(&project);
        canvas.SetClientSize(1000, 800);
        canvas.onRefusal = [this](const std::wstring& text) { refusals.push_back(text); };
    }
    Point W(Point chart) const { return canvas.View().ToWindow(chart); }
    CShape* Box(uint32_t id) { return canvas.Find(id); }
    std::size_t Size() const { return canvas.GetChart().Size(); }
};

TEST(ProjectCanvasTest, ReloadBuildsOnceAndKeepsWhatIsThere) {
    Canvas c;
    uint32_t a = c.project.AddNode(100001, L"逻辑分析仪");
    uint32_t b = c.project.AddNode(200, L"视图");
    uint32_t l = c.project.AddLink(a, b);
    c.canvas.Rebuild(true);
    ASSERT_EQ(c.Size(), 3u);
    EXPECT_EQ(c.Box(a)->title, L"逻辑分析仪");
    auto& link = static_cast<CLine&>(*c.Box(l));
    EXPECT_EQ(link.startId, static_cast<int32_t>(a));
    EXPECT_EQ(link.endId, static_cast<int32_t>(b));
    // Laid out: a at the left, b one column to its right.
    EXPECT_EQ(c.Box(a)->rect.left, 10);
    EXPECT_EQ(c.Box(b)->rect.left, 10 + 90 + 60);
    c.Box(a)->MoveCenterTo(700, 700);
    c.canvas.Rebuild(true);
    EXPECT_EQ(c.Size(), 3u);
    EXPECT_EQ(c.Box(a)->rect.Center(), (Point{700, 700}));  // no layout the second time
    EXPECT_EQ(c.project.Count(L"RemoveItem"), 0);

    // A node that left the project leaves the canvas, and the project is not asked again.
    c.project.nodes.erase(b);
    c.project.links.erase(l);
    c.canvas.Rebuild(false);
    EXPECT_EQ(c.Size(), 1u);
    EXPECT_EQ(c.project.Count(L"RemoveItem"), 0);
    // A project text that does not load removes nothing.
    c.project.projectTextOverride = L"<PROJECT";
    c.canvas.Rebuild(false);
    EXPECT_EQ(c.Size(), 1u);
    EXPECT_EQ(c.project.Count(L"RemoveItem"), 0);
}

TEST(ProjectCanvasTest, ADeviceDroppedInConnectModeOnALinkIsSplicedIn) {
    Canvas c;
    uint32_t a = c.project.AddNode(100001, L"A");
    uint32_t b = c.project.AddNode(200, L"B");
    uint32_t l = c.project.AddLink(a, b);
    c.canvas.Rebuild(true);
    c.canvas.Command(CMD_CONNECT_MODE);
    // On the middle of the link between a and b, once b stands far enough away.
    c.Box(b)->MoveCenterTo(600, 55);
    auto& link = static_cast<CLine&>(*c.Box(l));
    c.canvas.GetChart().Route(link);
    Point mid{(link.path[0].x + link.path[1].x) / 2, (link.path[0].y + link.path[1].y) / 2};
    c.project.calls.clear();
    uint32_t x = c.canvas.AddDevice(300, c.W(mid));
    ASSERT_NE(x, 0u);
    uint32_t n = kFirstLinkId + 1;
    std::vector<std::wstring> expected = {
        L"AddDevice 300 -> " + std::to_wstring(x),
        L"DeviceCommand " + std::to_wstring(x) + L" \"\"",  // the new box shows its sheet
        L"AddDevice 0 -> " + std::to_wstring(n),
        L"UpdateLink " + std::to_wstring(n) + L" <ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"" +
            std::to_wstring(x) + L"\" TO=\"4294967295\"></ITEM>",
        L"UpdateLink " + std::to_wstring(n) + L" <ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"" +
            std::to_wstring(x) + L"\" TO=\"" + std::to_wstring(b) + L"\"></ITEM>",
        L"UpdateLink " + std::to_wstring(l) + L" <ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"" +
            std::to_wstring(a) + L"\" TO=\"" + std::to_wstring(x) + L"\"></ITEM>",
    };
    EXPECT_EQ(c.project.calls, expected);
    EXPECT_EQ(c.project.links[l].to, x);
    EXPECT_EQ(c.project.links[n].from, x);
    EXPECT_EQ(c.project.links[n].to, b);
}

TEST(ProjectCanvasTest, DrawingLinksAndRefusals) {
    Canvas c;
    uint32_t a = c.project.AddNode(1, L"A");
    uint32_t b = c.project.AddNode(2, L"B");
    c.canvas.Rebuild(true);
    c.canvas.Command(CMD_CONNECT_MODE);
    Point pa = c.Box(a)->rect.Center();
    Point pb = c.Box(b)->rect.Center();
    // From a into empty canvas: the link is made and removed again.
    c.canvas.Press(c.W(pa), false);
    c.canvas.Move(c.W({pa.x + 1, pa.y}));
    c.canvas.Move(c.W({pa.x, 2000}));
    c.canvas.Release(c.W({pa.x, 2000}));
    EXPECT_EQ(c.project.Count(L"AddDevice 0"), 1);
    EXPECT_EQ(c.project.Count(L"RemoveItem"), 1);
    EXPECT_TRUE(c.project.links.empty());
    EXPECT_EQ(c.Size(), 2u);
    // From a to b: linked in the project.
    c.canvas.Press(c.W(pa), false);
    c.canvas.Move(c.W({pa.x + 1, pa.y}));
    c.canvas.Move(c.W(pb));
    c.canvas.Release(c.W(pb));
    ASSERT_EQ(c.project.links.size(), 1u);
    EXPECT_EQ(c.project.links.begin()->second.from, a);
    EXPECT_EQ(c.project.links.begin()->second.to, b);
    EXPECT_EQ(c.Size(), 3u);
    // While the project runs: connect mode is left, deleting is refused.
    c.canvas.SetRunning(true);
    EXPECT_EQ(c.canvas.Mode(), CMD_SELECT_MODE);
    EXPECT_FALSE(c.canvas.State(CMD_CONNECT_MODE).enabled);
    c.canvas.Press(c.W(pa), false);
    c.canvas.Release(c.W(pa));
    c.canvas.KeyPress(Key::Delete, 1);
    EXPECT_EQ(c.Size(), 3u);
    ASSERT_EQ(c.refusals.size(), 1u);
    EXPECT_EQ(c.refusals[0], kRefuseDeleteWhileRunning);
    EXPECT_EQ(c.canvas.AddDevice(5, c.W({100, 100})), 0u);
    EXPECT_EQ(c.refusals.back(), kRefuseDropWhileRunning);
    // Idle again: deleting the box takes its link with it, in the project and on the canvas.
    c.canvas.SetRunning(false);
    c.canvas.KeyPress(Key::Delete, 1);
    EXPECT_EQ(c.Size(), 1u);
    EXPECT_NE(c.Box(b), nullptr);
    EXPECT_TRUE(c.project.links.empty());
    EXPECT_EQ(c.canvas.SelectionList(), L"<LIST>\r\n</LIST>");
}

// The canvas shows what the project holds: a splice whose second link the project does not
// make, or whose ends it refuses, leaves the first link as it was and no link of its own; a
// removal the project refuses leaves the shapes.
TEST(ProjectCanvasTest, TheCanvasKeepsNothingTheProjectRefused) {
    struct Case {
        const char* name;
        bool refuseNewLinks;
        bool refuseLinks;
    };
    for (const Case k : {Case{"no new link", true, false}, Case{"ends refused", false, true}}) {
        SCOPED_TRACE(k.name);
        Canvas c;
        uint32_t a = c.project.AddNode(100001, L"A");
        uint32_t b = c.project.AddNode(200, L"B");
        uint32_t l = c.project.AddLink(a, b);
        c.canvas.Rebuild(true);
        c.canvas.Command(CMD_CONNECT_MODE);
        c.Box(b)->MoveCenterTo(600, 55);
        auto& link = static_cast<CLine&>(*c.Box(l));
        c.canvas.GetChart().Route(link);
        Point mid{(link.path[0].x + link.path[1].x) / 2, (link.path[0].y + link.path[1].y) / 2};
        c.project.refuseNewLinks = k.refuseNewLinks;
        c.project.refuseLinks = k.refuseLinks;
        const uint32_t x = c.canvas.AddDevice(300, c.W(mid));
        ASSERT_NE(x, 0u);
        EXPECT_EQ(c.canvas.Find(0), nullptr) << "no link of id 0";
        ASSERT_EQ(c.project.links.size(), 1u) << "the project holds only the first link";
        EXPECT_EQ(c.project.links[l].from, a);
        EXPECT_EQ(c.project.links[l].to, b);
        EXPECT_EQ(c.Size(), 4u) << "three boxes and the first link";
        EXPECT_EQ(link.startId, static_cast<int32_t>(a));
        EXPECT_EQ(link.endId, static_cast<int32_t>(b));
    }

    Canvas c;
    uint32_t a = c.project.AddNode(1, L"A");
    uint32_t b = c.project.AddNode(2, L"B");
    uint32_t l = c.project.AddLink(a, b);
    c.canvas.Rebuild(true);
    c.project.refuseRemoval = true;
    // The layout selected everything: a click on empty canvas first, then on the box.
    c.canvas.Press(c.W({2000, 2000}), false);
    c.canvas.Release(c.W({2000, 2000}));
    c.canvas.Press(c.W(c.Box(a)->rect.Center()), false);
    c.canvas.Release(c.W(c.Box(a)->rect.Center()));
    c.canvas.KeyPress(Key::Delete, 1);
    EXPECT_EQ(c.project.Count(L"RemoveItem"), 2) << "the box and its link were asked for";
    EXPECT_EQ(c.Size(), 3u) << "the project kept them: so does the canvas";
    EXPECT_EQ(static_cast<CLine&>(*c.Box(l)).startId, static_cast<int32_t>(a));
}

// Positions are kept as window points of the canvas as it was scrolled and zoomed, the form
// every file of the layout has; this program marks its files and adds each chart point, so
// that they reopen where they were however the canvas is scrolled then.  A file without the
// mark (the original layout's) is read as window points on the canvas as it is now.
TEST(ProjectCanvasTest, PositionsSurviveANewNumbering) {
    Canvas c;
    uint32_t a = c.project.AddNode(1, L"A");
    uint32_t b = c.project.AddNode(2, L"B");
    c.project.AddLink(a, b);
    c.canvas.Rebuild(true);
    c.Box(a)->MoveCenterTo(400, 500);
    c.Box(b)->MoveCenterTo(900, 1200);
    // Saved while zoomed (scale 1.69) and scrolled.
    c.canvas.ZoomTo(2, {0, 0});
    c.canvas.SetScroll(300, 200);
    const std::wstring text = c.canvas.PositionsText();
    EXPECT_EQ(text.rfind(L"<SHAPE_INFO VERSION=\"2\">"
                         L"<ITEM ID=\"101\" PX=\"376\" PY=\"645\" CX=\"400\" CY=\"500\"/>"
                         L"<ITEM ID=\"102\" PX=\"1221\" PY=\"1828\" CX=\"900\" CY=\"1200\"/>",
                         0),
              0u)
        << platform::WideToUtf8(text);
    // The same positions as the original layout writes them: window points, no mark.
    const std::wstring original =
        L"<SHAPE_INFO><ITEM ID=\"101\" PX=\"376\" PY=\"645\"/>"
        L"<ITEM ID=\"102\" PX=\"1221\" PY=\"1828\"/></SHAPE_INFO>";

    struct Case {
        const char* what;
        const std::wstring* file;
        int zoom;
        Point scroll;
        Point a, b;  // the chart centres after opening
    } cases[] = {
        {"this program's file, another scroll", &text, 0, {1000, 900}, {400, 500}, {900, 1200}},
        {"this program's file, another zoom", &text, -1, {0, 0}, {400, 500}, {900, 1200}},
        // Back through the scale, truncated as every conversion of the canvas is.
        {"the original's, the same zoom and scroll", &original, 2, {300, 200}, {399, 499},
         {899, 1199}},
        // At level 0 the window points stay where they were on the screen.
        {"the original's, another scroll", &original, 0, {100, 50}, {476, 695}, {1321, 1878}},
        {"the original's, another zoom", &original, 1, {0, 0}, {289, 496}, {939, 1406}},
    };
    for (const Case& k : cases) {
        Canvas reopened;
        reopened.project.nodes = c.project.nodes;
        reopened.project.links = c.project.links;
        reopened.project.Reopen();
        reopened.canvas.Rebuild(false);  // "RELOAD_NOLAOUT", then the positions
        reopened.canvas.ZoomTo(k.zoom, {0, 0});
        reopened.canvas.SetScroll(k.scroll.x, k.scroll.y);
        reopened.canvas.ApplyPositions(*k.file);
        EXPECT_EQ(reopened.Box(201)->rect.Center(), k.a) << k.what;
        EXPECT_EQ(reopened.Box(202)->rect.Center(), k.b) << k.what;
        // An item whose id matches no old id moves nothing.
        reopened.canvas.ApplyPositions(
            L"<SHAPE_INFO><ITEM ID=\"999\" PX=\"1\" PY=\"1\"/></SHAPE_INFO>");
        EXPECT_EQ(reopened.Box(201)->rect.Center(), k.a) << k.what;
    }
}

TEST(DeviceShapeTest, StateTextsGiveColoursBadgesButtonsAndMenu) {
    CDeviceShape box;
    box.ReadDescription(
        L"<INFO><STATUSES><STATUS NAME=\"RUN\" COLOR1=\"0;177;44\" COLOR2=\"0;177;44\"/>"
        L"<STATUS NAME=\"WAIT\" COLOR1=\"0;177;44\" COLOR2=\"127;127;127\"/></STATUSES>"
        L"<MEDALS><MEDAL NAME=\"M1\" LOGO=\"3\"/></MEDALS>"
        L"<MODLES><MODLE NAME=\"B1\" LOGO=\"2\" MSG=\"DoB1\" TIP=\"按钮\"/></MODLES></INFO>");
    EXPECT_TRUE(box.HasDescription());
    box.ReadState(
        L"<INFO NAME=\"n\"><SAVE VALUE=\"1\"/><STATUSES VALUE=\"RUN\">"
        L"<PROGRESS NAME=\"p\" VALUE=\"42.5\"/></STATUSES>"
        L"<FREQUENCY NAME=\"CH1\" VALUE=\"1000\"/><LOGIC_PEN NAME=\"P\" BEGIN=\"1\" END=\"2\"/>"
        L"<MEDALS VALUE=\"M1;X;\"/><MODLES VALUE=\"B1;a;b;c;d;e;f\"/>"
        L"<MENU><ITEM NAME=\"i\" CAPTION=\"打开\" ENABLE=\"0\" MSG=\"\"/></MENU><OTHER/></INFO>");
    EXPECT_EQ(box.StateName(), L"RUN");
    EXPECT_EQ(box.Color1().g, 177);
    EXPECT_EQ(box.Color2().g, 177);  // both colours the same: a steady green
    EXPECT_EQ(box.SaveValue(), 1);
    EXPECT_EQ(box.MedalPictures(), (std::vector<int32_t>{2, 0}));  // trailing ";" skipped
    EXPECT_EQ(box.ModuleButtons().size(), 6u);                      // seven names, six buttons
    EXPECT_EQ(box.ModuleButtons()[0].command, L"DoB1");
    ASSERT_EQ(box.Frequencies().size(), 1u);
    ASSERT_EQ(box.LogicPens().size(), 1u);
    EXPECT_TRUE(box.Progress().shown);
    EXPECT_DOUBLE_EQ(box.Progress().percent, 42.5);
    ASSERT_EQ(box.MenuItems().size(), 1u);
    EXPECT_EQ(box.MenuItems()[0].enable, 0);
    box.ReadState(L"<INFO><STATUSES VALUE=\"WAIT\"/><MEDALS VALUE=\"a;b;c;d;e\"/></INFO>");
    EXPECT_EQ(box.Color2().r, 127);  // two colours: the box blinks
    EXPECT_EQ(box.MedalPictures().size(), 4u);
    EXPECT_FALSE(box.Progress().shown);
    box.ReadState(L"<INFO><STATUSES VALUE=\"NONE\"/></INFO>");
    EXPECT_EQ(box.Color1().g, 0);  // an unknown state is black
    EXPECT_EQ(ParseStateColor(L"300;;x").r, 300 & 0xFF);
}

// The buttons of the installed processing module's box (its own description and state):
// where they are hit once the panel shows, and the module command each runs.  (The pointer
// that brings the panel is the view test's.)
TEST(DeviceShapeTest, ModulePanelButtonsRunTheirCommands) {
    platform::SetProgramDir(ORVANE_BIN_DIR);
    Orvane3::InstalledCatalogue installed(
        {{500002, L"DataProcess\\Rundel.dll", L"DataProcess", L"数据处理"}});
    std::wstring name;
    Orvane3::IDevice* module = nullptr;
    Orvane3::IView* view = nullptr;
    ASSERT_TRUE(installed.CreateDevice(500002, 0, name, &module, &view));
    RecordingProject project;
    ProjectCanvas canvas;
    canvas.SetProject(&project);
    uint32_t id = project.AddNode(1, L"A");
    Orvane3::DeviceTypeInfo type;
    ASSERT_TRUE(module->GetTypeInfo(&type));
    project.nodes[id].description = type.setupTemplate;
    project.nodes[id].state = module->GetState();
    module->Release();
    canvas.Rebuild(false);
    canvas.Refresh();
    auto* box = static_cast<CDeviceShape*>(canvas.Find(id));
    Orvane3::CanvasRect r{0, 0, 90, 90};
    EXPECT_EQ(box->HitCode(r, {40, 80}, 1.0), 1);  // the title strip
    EXPECT_EQ(box->HitCode(r, {10, 12}, 1.0), 128);  // the panel is not shown yet
    box->Hover(true, true, 0);
    box->Hover(true, true, 600);
    ASSERT_TRUE(box->PanelShown());
    Orvane3::CanvasRect first = CDeviceShape::ButtonRect(r, 0, 1.0);
    Point inFirst{(first.left + first.right) / 2, (first.top + first.bottom) / 2};
    EXPECT_EQ(box->HitCode(r, inFirst, 1.0), 2);
    Orvane3::CanvasRect second = CDeviceShape::ButtonRect(r, 1, 1.0);
    EXPECT_EQ(
        box->HitCode(r, {(second.left + second.right) / 2, (second.top + second.bottom) / 2}, 1.0),
        128)
        << "the module has one button";
    project.calls.clear();
    EXPECT_TRUE(box->RunButton(2));
    EXPECT_EQ(project.calls.back(), L"DeviceCommand 101 \"DEV_SETUP\"");
    EXPECT_FALSE(box->RunButton(4));  // no second button
}

TEST(ProjectLayoutTest, ColumnsStacksAndSharedParents) {
    Chart chart;
    ChartView view;
    chart.Attach(&view, nullptr);
    auto box = [&](int32_t id) {
        auto b = std::make_unique<CDeviceShape>();
        b->id = id;
        return chart.AddLoaded(std::move(b));
    };
    auto link = [&](int32_t id, int32_t from, int32_t to) {
        auto l = std::make_unique<CLine>();
        l->id = id;
        l->startId = from;
        l->endId = to;
        chart.AddLoaded(std::move(l));
    };
    // S -> A, S -> B, A -> B: B beside A first, then A moved below B.
    CShape* s = box(101);
    CShape* a = box(102);
    CShape* b = box(103);
    CShape* lone = box(104);
    link(0x1000000, 101, 102);
    link(0x1000001, 101, 103);
    link(0x1000002, 102, 103);
    LayoutProject(chart, view);
    const int32_t step = 90 + 60;
    EXPECT_EQ(s->rect.left, 10);
    EXPECT_EQ(a->rect.left, 10 + step);
    EXPECT_EQ(b->rect.left, 10 + 2 * step);
    EXPECT_EQ(b->rect.top, 10);
    EXPECT_EQ(a->rect.top, 10 + 90 + 35);
    // The unconnected box comes below the first tree.
    EXPECT_EQ(lone->rect.left, 10);
    EXPECT_GE(lone->rect.top, a->rect.bottom + 35);
}

}  // namespace
}  // namespace flowchart
