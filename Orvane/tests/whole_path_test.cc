// The whole program as a user works with it, in real windows on an X server of the test's own
// (Xvfb), with fresh settings folders and a device server of its own over a simulated analyzer.
//
// Every session is a process of its own that runs the program's start-up (RunProgram, the
// function `main` calls) and then works through the window's widgets: this test program
// started again with one of the DISABLED_ cases below as its only case.  The cases of
// `WholePath` start those sessions and the installed program itself, and check what they
// leave behind.  Pictures of every step go to build/tests/artifacts/whole-path/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Devices/Logic/Quillan/ServerClient.h"
#include "Orvane/analysis/FindDevice.h"
#include "Orvane/analysis/FindGroup.h"
#include "Orvane/analysis/MarkDevice.h"
#include "Orvane/analysis/MeasureDevice.h"
#include "Orvane/analysis/MeasureItem.h"
#include "Orvane/app/ProgramMain.h"
#include "Orvane/frame/HelpWindow.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/ViewHolders.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "Orvane/project/OVProject.h"
#include "Orvane/project/ProjectDevice.h"
#include "Orvane/trigger/TriggerDevice.h"
#include "Views/Lessivo/MainView.h"
#include "common/DataManager.h"
#include "common/hardware/ModelRecord.h"
#include "common/propgrid/PropertiesPane.h"
#include "common/propgrid/PropertyGrid.h"
#include "common/propgrid/PropertyGridModel.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlValue.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "testsupport/LeakSuppressions.h"
#include "testsupport/MainFramePanes.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Wait.h"
#include "tools/DecodeRun.h"

namespace fs = std::filesystem;
using namespace Orvane3;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kBin = ORVANE_BIN_DIR;
const fs::path kShots = fs::path(WHOLE_PATH_ARTIFACTS);

constexpr uint32_t kLogicType = 100001;
constexpr uint32_t kNustekType = 100032;  // the 16-channel analyzer of the catalogue
constexpr uint32_t kUartType = 200003;
constexpr uint32_t kWaveformType = 300001;
// The UART line of the simulated analyzer: 8N1 on channel 0, the line the decoder reads
// unless told otherwise, at this bit rate for the analyzer's default sample rate.
#define UART_BAUD "115200"
#define UART_BIT "4340"

// ---- what a user does -----------------------------------------------------------------------

using testsupport::SpinUntil;
using testsupport::SpinUntilServed;
using testsupport::SpinUntilStill;

// The picture as the user sees it, once what was queued for it has been done.
void Shot(QWidget* widget, const char* name) {
    fs::create_directories(kShots);
    SpinUntilStill(widget);
    widget->grab().save(QString::fromStdString((kShots / (std::string(name) + ".png")).string()));
}

template <class T>
T* FindShown(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        // An empty name stands for any window of the kind (a file dialog may carry a name).
        if (auto* self = qobject_cast<T*>(top); self && (name.isEmpty() || top->objectName() == name))
            return self;
        for (T* child : top->findChildren<T*>(name))
            if (child->isVisible()) return child;
    }
    return nullptr;
}

// Runs `act` once a window with a visible widget of that name shows (a modal dialog that the
// command about to be given opens); gives up after 20 s.
template <class T>
void WhenShown(const QString& name, std::function<void(T*)> act) {
    auto* timer = new QTimer;
    auto started = Clock::now();
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act, started] {
        if (T* widget = FindShown<T>(name)) {
            timer->stop();
            timer->deleteLater();
            act(widget);
        } else if (Clock::now() - started > 20s) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// The user picks a ribbon command.
bool Command(CMainFrame& frame, int id) {
    QAction* action = frame.CommandAction(id);
    if (action == nullptr || !action->isEnabled()) return false;
    action->trigger();
    return true;
}

// The user types a file name into the file dialog in front and presses Enter.
void AnswerFileDialog(const fs::path& file, bool* answered) {
    WhenShown<QFileDialog>(QString(), [file, answered](QFileDialog* dialog) {
        // Typed into the name box; the completer's list that typing opens is closed, then the
        // dialog's button pressed.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name != nullptr) {
            name->setFocus();
            name->setText(QString::fromStdString(file.string()));
            if (name->completer() && name->completer()->popup()) name->completer()->popup()->hide();
            Shot(dialog, "file-dialog");
        } else {
            dialog->selectFile(QString::fromStdString(file.string()));
        }
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        *answered = true;
    });
}

// The user types a value into the property pane's row with that caption.
bool EditProperty(CMainFrame& frame, const QString& caption, const QString& value) {
    // A sheet that an edit before brought is built once that edit's report is done.
    SpinUntilServed();
    const QModelIndex cell = testsupport::PropertyPaneRow(frame, caption);
    if (!cell.isValid()) return false;
    auto* model = const_cast<QAbstractItemModel*>(cell.model());
    return model->setData(cell, value, Qt::EditRole) &&
           SpinUntil(
               [&] {
                   const QModelIndex now = testsupport::PropertyPaneRow(frame, caption);
                   return now.isValid() && now.data().toString() == value;
               },
               5s);
}

std::string PropertyRows(CMainFrame& frame) {
    auto* pane = frame.propertyPane()->findChild<CPropertiesPane*>();
    if (pane == nullptr) return {};
    QAbstractItemModel* model = pane->grid()->model();
    std::string text;
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex name = model->index(row, 0, parent);
            text += std::string(depth * 2, ' ') + name.data().toString().toStdString() + " = " +
                    model->index(row, 1, parent).data().toString().toStdString() + "\n";
            walk(name, depth + 1);
        }
    };
    walk({}, 0);
    return text;
}

// ---- what the window shows ------------------------------------------------------------------

COVProject& ProjectOf(CMainFrame& frame) {
    return static_cast<COVFrameProject*>(frame.project())->Project();
}

std::vector<uint32_t> UserTypes(COVProject& project) {
    std::vector<uint32_t> types;
    for (uint32_t id : project.NodeIds())
        if (id > 100) types.push_back(project.NodeType(id));
    return types;
}

uint32_t NodeOfType(COVProject& project, uint32_t type) {
    for (uint32_t id : project.NodeIds())
        if (id > 100 && project.NodeType(id) == type) return id;
    return 0;
}

// The user picks the analyzer's one-channel bus in the property pane's "总线" row of the item
// shown there, named by its node as the list names it.
void ChooseTheAnalyzersLine(CMainFrame& frame, COVProject& project) {
    const QString analyzerBus =
        QString::fromStdWString(project.FindDevice(NodeOfType(project, kLogicType))->GetName()) +
        QStringLiteral(".MyBus1");
    const QModelIndex busRow = testsupport::PropertyPaneRow(frame, QStringLiteral("总线"));
    ASSERT_TRUE(busRow.isValid());
    const_cast<QAbstractItemModel*>(busRow.model())->setData(busRow, analyzerBus, Qt::EditRole);
    ASSERT_TRUE(SpinUntil(
        [&] {
            return testsupport::PropertyPaneRow(frame, QStringLiteral("总线"))
                .data()
                .toString()
                .endsWith(QStringLiteral("MyBus1"));
        },
        5s))
        << PropertyRows(frame);
}

lessivo::CMainView* Waveform(COVProject& project) {
    const uint32_t id = NodeOfType(project, kWaveformType);
    CBaseDevice* node = id ? project.FindDevice(id) : nullptr;
    return node ? static_cast<lessivo::CMainView*>(node->GetView()) : nullptr;
}

// The captions of the waveform rows, one a line, children indented.
std::string RowCaptions(lessivo::CMainView* view) {
    std::string text;
    std::function<void(const lessivo::RowNode&, int)> walk = [&](const lessivo::RowNode& n,
                                                                 int depth) {
        for (const auto& child : n.children) {
            text += std::string(depth * 2, ' ') + platform::WideToUtf8(child->caption) + "\n";
            walk(*child, depth + 1);
        }
    };
    walk(view->Tree().Root(), 0);
    return text;
}

const lessivo::RowNode* RowByCaption(const lessivo::RowNode& parent, const std::wstring& part) {
    for (const auto& child : parent.children) {
        if (child->caption.find(part) != std::wstring::npos) return child.get();
        if (const lessivo::RowNode* found = RowByCaption(*child, part)) return found;
    }
    return nullptr;
}

// The characters the UART decoder node has decoded: the data fields of its output (values
// below 2^32), read through the project's data manager.
std::string DecodedText(COVProject& project, uint32_t node) {
    std::string text;
    CBaseDevice* device = project.FindDevice(node);
    IDevice* module = device ? device->GetModule() : nullptr;
    void* shared = nullptr;
    uint32_t id = 0;
    if (!module || !module->GetOutBusDataId(L"UART", &id) ||
        !project.GetSharedObject(L"DATA_FACTORY", &shared))
        return text;
    std::vector<ovdecode::DecodedRun> runs;
    ovdecode::ReadOutputRuns(static_cast<IDataManagerFactory*>(shared), id, runs);
    for (const ovdecode::DecodedRun& run : runs)
        if ((run.code >> 32) == 2) text += static_cast<char>(run.code & 0xFF);
    return text;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ---- the session's folder -------------------------------------------------------------------

fs::path Work() {
    const char* dir = std::getenv("WHOLE_PATH_DIR");
    return dir ? fs::path(dir) : fs::path();
}

// A session: the program's start-up with the given arguments, then `user` on its window; the
// window is closed afterwards whatever happened.
int Session(const std::vector<std::string>& args, const std::function<void(CMainFrame&)>& user) {
    platform::SetProgramDir(kBin);
    std::vector<std::string> words = {"Orvane"};
    words.insert(words.end(), args.begin(), args.end());
    static std::vector<std::string> kept;
    kept = words;
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& w : kept) argv.push_back(w.data());
    argv.push_back(nullptr);
    static int argc;
    argc = static_cast<int>(kept.size());
    ProgramHooks hooks;
    hooks.started = [&user](CMainFrame& frame) {
        frame.resize(1500, 900);
        // A box at quitting (the question whether to save the project) is answered "No" and
        // its text written out for the test to read.
        auto* timer = new QTimer(&frame);
        QObject::connect(timer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                std::printf("whole path: the box \"%s\" at quitting\n",
                            box->text().toStdString().c_str());
                QAbstractButton* no = nullptr;
                for (QAbstractButton* b : box->buttons())
                    if (b->text().contains(QStringLiteral("否")) || b->text().contains(QStringLiteral("No")))
                        no = b;
                if (no != nullptr) no->click();
                else box->reject();
            }
        });
        timer->start(100);
        user(frame);
        // Quit, as the user does, through the command.
        Command(frame, ID_APP_EXIT);
    };
    return RunProgram(argc, argv.data(), hooks);
}

// Sets the value of the property grid's row with that caption (anywhere in its tree).
bool SetGridRow(QAbstractItemModel* model, const QString& caption, const QString& value) {
    std::function<QModelIndex(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex name = model->index(row, 0, parent);
            if (name.data().toString() == caption) return model->index(row, 1, parent);
            if (QModelIndex found = walk(name); found.isValid()) return found;
        }
        return QModelIndex();
    };
    const QModelIndex cell = walk({});
    const bool done = cell.isValid() && model->setData(cell, value, Qt::EditRole);
    QApplication::processEvents();
    return done;
}

// A double click on a row of a list drawn by itself (the find and list panes).
void DoubleClickRow(QAbstractScrollArea* list, int row) {
    QWidget* port = list->viewport();
    const QPoint at(30, row * 20 + 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, port->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, port->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, port->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &press);
    QApplication::sendEvent(port, &release);
    QApplication::sendEvent(port, &twice);
    QApplication::sendEvent(port, &release);
}

// The search for one character: "O" (4F) on the UART line, 8N1 and the low bit first, is the
// only character of "Orvane\r\n" whose bits hold four ones in a row (bits 0 to 3).  The user
// searches the analyzer's one-channel bus (the line alone) for a high level of four bits'
// length, give or take half a bit, and double clicks the first result.
void StepSearch(CMainFrame& frame, COVProject& project, uint32_t uartNode, uint32_t* line) {
    IView* pane = frame.project()->GetBuiltinView(4);
    ASSERT_NE(pane, nullptr);
    if (!frame.IsViewVisible(pane)) {
        ASSERT_TRUE(Command(frame, ID_BUILTIN_VIEW_FIRST + 4));
    }
    QWidget* paneWindow = pane->GetHwnd();
    auto* add = paneWindow->findChild<QAbstractButton*>(QStringLiteral("tbBtAddFind"));
    auto* find = paneWindow->findChild<QAbstractButton*>(QStringLiteral("tbBtFind"));
    ASSERT_TRUE(add && find);
    ASSERT_TRUE(SpinUntil([&] { return add->isEnabled(); }, 5s)) << "a bus is linked to search";

    const double bit = 1.0 / std::stod(UART_BAUD);
    const QString least = QString::number(3.5 * bit * 1e6) + QStringLiteral("us");
    const QString most = QString::number(4.5 * bit * 1e6) + QStringLiteral("us");
    int formSeen = 0, setupSeen = 0;
    QString bus, failed;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        if (auto* form = dialog->findChild<QWidget*>(QStringLiteral("GorlanView"));
            form && formSeen == 0) {
            ++formSeen;
            auto* buses = form->findChild<QComboBox*>(QStringLiteral("tbCoInBus_wnd"));
            const int line = buses ? buses->findText(QStringLiteral("MyBus1"), Qt::MatchEndsWith) : -1;
            if (line < 0) failed = QStringLiteral("no one-channel bus to search");
            if (line >= 0) {
                buses->setCurrentIndex(line);
                emit buses->activated(line);
                bus = buses->currentText();
            }
            Shot(dialog, "06a-search-form");
            form->findChild<QAbstractButton*>(QStringLiteral("tbBtReStart"))->click();
        } else if (auto* setup = dialog->findChild<QWidget*>(QStringLiteral("KerrinView"));
                   setup && setupSeen == 0) {
            ++setupSeen;
            auto* grid = setup->findChild<QTreeView*>(QStringLiteral("PropertyGridView"));
            QAbstractItemModel* m = grid->model();
            // "=" 1, the time IN [least, most].
            const bool set = SetGridRow(m, QStringLiteral("数据比较"), QStringLiteral("1")) &&
                             SetGridRow(m, QStringLiteral("比较数据"), QStringLiteral("1b")) &&
                             SetGridRow(m, QStringLiteral("时间比较"), QStringLiteral("3")) &&
                             SetGridRow(m, QStringLiteral("最小时间"), least) &&
                             SetGridRow(m, QStringLiteral("最大时间"), most);
            if (!set) failed = QStringLiteral("the condition's rows were not there");
            Shot(dialog, "06b-search-condition");
            setup->findChild<QAbstractButton*>(QStringLiteral("tbBtOK"))->click();
        }
    });
    user.start(50);
    add->click();  // returns when both dialogs are done
    user.stop();
    ASSERT_EQ(formSeen, 1);
    ASSERT_EQ(setupSeen, 1);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    COVFindDevice* node = project.FindNode();
    ASSERT_EQ(node->GroupIds(), std::vector<uint32_t>{0});

    find->click();
    ASSERT_TRUE(SpinUntil([&] {
        return node->WithGroup(0, [](FindGroup* g) { return g->GetState() == FindGroup::kIdle; });
    }, 20s));
    std::vector<FindResult> results;
    node->WithGroup(0, [&](FindGroup* g) {
        results = g->Results();
        *line = g->dataId;
    });
    std::printf("whole path: %zu results of the search on %s\n", results.size(),
                bus.toStdString().c_str());
    ASSERT_FALSE(results.empty());

    // Every result lies inside a data field the decoder read as "O", and there is one for each.
    CBaseDevice* device = project.FindDevice(uartNode);
    void* shared = nullptr;
    uint32_t id = 0;
    ASSERT_TRUE(device->GetModule()->GetOutBusDataId(L"UART", &id));
    ASSERT_TRUE(project.GetSharedObject(L"DATA_FACTORY", &shared));
    std::vector<ovdecode::DecodedRun> runs;
    ovdecode::ReadOutputRuns(static_cast<IDataManagerFactory*>(shared), id, runs);
    // The data fields of the decoder's output (the runs of code 0 above the data bits).
    std::vector<ovdecode::DecodedRun> letters;
    for (const ovdecode::DecodedRun& run : runs)
        if ((run.code >> 32) == 0 && (run.code & 0xFF) == 'O') letters.push_back(run);
    ASSERT_FALSE(letters.empty());
    const double rate = Waveform(project)->Frame()->GetFrequency();
    ASSERT_GT(rate, 0);
    // The decoder may not have reached the capture's end: what it has decoded is compared.
    const int64_t decodedTo = runs.back().end;
    size_t compared = 0, inside = 0;
    for (const FindResult& r : results) {
        const int64_t begin = std::llround(r.begin * rate), end = std::llround(r.end * rate);
        if (end > decodedTo) continue;
        ++compared;
        for (const ovdecode::DecodedRun& o : letters)
            if (o.start <= begin && end <= o.end) ++inside;
    }
    std::printf("whole path: %zu of the results decoded, %zu \"O\" decoded\n", compared,
                letters.size());
    EXPECT_EQ(inside, compared) << "every match is an \"O\" of the decoded row";
    EXPECT_EQ(compared, letters.size()) << "every \"O\" is found";
    const int64_t first = std::llround(results[0].begin * rate);
    EXPECT_TRUE(letters[0].start <= first && first < letters[0].end)
        << "the first match at sample " << first << " is the first \"O\"";

    // The searched line is the decoder's source, the row under the decoded row: the user opens
    // the decoded row with a double click on its name, so that the line's row shows.
    IWendrick* wendrick = Waveform(project)->Frame();
    QWidget* waveView = wendrick->GetHwnd();
    QAbstractScrollArea* area = nullptr;
    for (auto* a : waveView->findChildren<QAbstractScrollArea*>())
        if (!area || a->width() > area->width()) area = a;
    ASSERT_NE(area, nullptr);
    const QPoint nameAt(area->geometry().left() / 2, area->geometry().top() + 12);
    QWidget* names = waveView->childAt(nameAt);
    ASSERT_NE(names, nullptr);
    QTest::mouseDClick(names, Qt::LeftButton, {}, names->mapFrom(waveView, nameAt));
    SpinUntilStill(waveView);

    // The double click on the tenth result: the view zoomed in at the start goes to it.
    for (int i = 0; i < 6; ++i) wendrick->ZoomIn();
    ASSERT_TRUE(SpinUntilServed());  // zooming is posted
    wendrick->GoTo(0);
    SpinUntilStill(wendrick->GetHwnd());
    QAbstractScrollArea* ctrl = nullptr;
    for (auto* area : wendrick->GetHwnd()->findChildren<QAbstractScrollArea*>())
        if (!ctrl || area->horizontalScrollBar()->maximum() > ctrl->horizontalScrollBar()->maximum())
            ctrl = area;
    ASSERT_NE(ctrl, nullptr);
    const int before = ctrl->horizontalScrollBar()->value();
    auto* rows = paneWindow->findChild<QAbstractScrollArea*>(QStringLiteral("VirtualList"));
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return node->List() != nullptr && !rows->viewport()->isHidden(); }, 5s));
    frame.Refresh();  // the list's rows as the 100 ms refresh gives them
    const size_t pick = std::min<size_t>(9, results.size() - 1);
    DoubleClickRow(rows, static_cast<int>(pick));
    EXPECT_EQ(node->ActiveId(), MakeFindResultId(0, static_cast<uint32_t>(pick + 1)))
        << "the row clicked is the one shown";
    EXPECT_TRUE(SpinUntil([&] { return ctrl->horizontalScrollBar()->value() != before; }, 5s))
        << "the view goes to the match at " << results[pick].begin << " s";
    frame.ShowView(Waveform(project), true);
    Shot(&frame, "06-search");
}

// The marks of the mark node, by id: name and time in seconds (the trigger's group left out).
std::map<uint32_t, std::pair<std::wstring, double>> Marks(COVProject& project) {
    std::map<uint32_t, std::pair<std::wstring, double>> marks;
    auto* node = dynamic_cast<COVMarkDevice*>(project.FindDevice(1));
    if (node == nullptr) return marks;
    CXMLDOMDocumentHelpPtr dom;
    if (!dom.LoadXmlTextToDocument(node->BuildGroupsXml(false)))
        return marks;
    for (xmlNode* group : dom.SelectNodes(L"//GROUP")) {
        std::wstring groupName, type;
        GetAttributeText(group, L"NAME", groupName);
        if (groupName == L"TRIGGER") continue;
        for (xmlNode* mark : ChildElements(group)) {
            std::wstring id, name, begin, error;
            GetAttributeText(mark, L"NAME", id);
            for (xmlNode* info = mark->children; info != nullptr; info = info->next) {
                std::wstring key, value;
                GetAttributeText(info, L"NAME", key);
                GetAttributeText(info, L"VALUE", value);
                if (key == L"NAME") name = value;
                if (key == L"BEGIN") begin = value;
            }
            marks[static_cast<uint32_t>(std::stoul(id))] = {groupName + L"." + name,
                                                            ParseTimeText(begin, &error)};
        }
    }
    return marks;
}

// The user right-clicks the waveform at that point of its drawing area and picks the entry
// (by the start of its caption).
bool PickFromMenu(QAbstractScrollArea* ctrl, QPoint at, const QString& entry) {
    bool picked = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || picked) return;
        for (QAction* action : menu->actions())
            if (action->text().startsWith(entry)) {
                picked = true;
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        menu->close();
    });
    user.start(50);
    QWidget* port = ctrl->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, port->mapToGlobal(at));
    QApplication::sendEvent(port, &event);  // returns when the menu is done
    user.stop();
    return picked;
}

bool AddMarkByMenu(QAbstractScrollArea* ctrl, QPoint at) {
    return PickFromMenu(ctrl, at, QStringLiteral("增加标签"));
}

// The shortest text that reads back as the same number.
std::string Shortest(double value) {
    char text[64];
    const auto done = std::to_chars(text, text + sizeof text, value);
    return std::string(text, done.ptr);
}

// Two marks placed in the waveform view, and the edges of the UART line between them counted
// by a measurement of the measure pane.
void StepMeasure(CMainFrame& frame, COVProject& project, uint32_t line) {
    lessivo::CMainView* view = Waveform(project);
    IWendrick* wendrick = view->Frame();
    QAbstractScrollArea* ctrl = nullptr;
    for (auto* area : wendrick->GetHwnd()->findChildren<QAbstractScrollArea*>())
        if (!ctrl || area->width() > ctrl->width()) ctrl = area;
    ASSERT_NE(ctrl, nullptr);
    const auto before = Marks(project);
    const int width = ctrl->viewport()->width();
    ASSERT_TRUE(AddMarkByMenu(ctrl, QPoint(width / 5, 20)));
    ASSERT_TRUE(AddMarkByMenu(ctrl, QPoint(width * 4 / 5, 20)));
    std::vector<std::pair<std::wstring, double>> placed;
    ASSERT_TRUE(SpinUntil([&] {
        placed.clear();
        for (const auto& [id, mark] : Marks(project))
            if (!before.count(id)) placed.push_back(mark);
        return placed.size() == 2;
    }, 5s)) << placed.size() << " marks placed";
    std::sort(placed.begin(), placed.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    ASSERT_LT(placed[0].second, placed[1].second);
    {
        std::ofstream marks(Work() / "marks.txt");
        for (const auto& [name, seconds] : placed) {
            const std::string text = platform::WideToUtf8(name);
            // The file names a mark as the user sees it, without its group.
            marks << text.substr(text.find('.') + 1) << ' ' << Shortest(seconds) << '\n';
        }
    }
    Shot(&frame, "07a-marks");

    // The measure pane: a new measurement, its bounds the two marks, the line its bus, the
    // edge counter its kind.
    IView* pane = frame.project()->GetBuiltinView(5);
    ASSERT_NE(pane, nullptr);
    if (!frame.IsViewVisible(pane)) {
        ASSERT_TRUE(Command(frame, ID_BUILTIN_VIEW_FIRST + 5));
    }
    auto* add = pane->GetHwnd()->findChild<QAbstractButton*>(QStringLiteral("tbBtAddItem"));
    ASSERT_NE(add, nullptr);
    add->click();
    ASSERT_TRUE(SpinUntil(
        [&] { return testsupport::PropertyPaneRow(frame, QStringLiteral("开始")).isValid(); }, 5s))
        << PropertyRows(frame);
    const QString start = QString::fromStdWString(placed[0].first);
    const QString end = QString::fromStdWString(placed[1].first);
    EXPECT_TRUE(EditProperty(frame, QStringLiteral("开始"), start)) << PropertyRows(frame);
    EXPECT_TRUE(EditProperty(frame, QStringLiteral("结束"), end)) << PropertyRows(frame);
    ASSERT_NO_FATAL_FAILURE(ChooseTheAnalyzersLine(frame, project));
    EXPECT_TRUE(EditProperty(frame, QStringLiteral("测量类型"), QStringLiteral("统计跳变")))
        << PropertyRows(frame);

    // The changes of the line after the first mark's sample up to the second's, counted from
    // its runs.
    void* shared = nullptr;
    ASSERT_TRUE(project.GetSharedObject(L"DATA_FACTORY", &shared));
    DataSetRef reader(static_cast<IDataManagerFactory*>(shared), line);
    ASSERT_TRUE(reader);
    const double rate = wendrick->GetFrequency();
    const auto sample = [rate](double s) { return static_cast<int64_t>((s + 1e-10) * rate); };
    const int64_t from = sample(placed[0].second), to = sample(placed[1].second);
    int64_t dataEnd = 0, position = from;
    reader->GetEnd(&dataEnd);
    uint64_t value = 0;
    const uint64_t all = ~uint64_t{0};
    uint64_t edges = 0;
    while (reader->NextRun(&all, &position, &value) && position <= to && position < dataEnd) ++edges;
    ASSERT_GT(edges, 0u) << "the marks hold some of the line";
    auto* measure = dynamic_cast<CMeasureDevice*>(project.FindDevice(4));
    ASSERT_NE(measure, nullptr);
    std::wstring result;
    EXPECT_TRUE(SpinUntil([&] {
        result = measure->WithItem(1, [](MeasureItem* i) { return i ? i->Result() : L""; });
        return result == std::to_wstring(edges);
    }, 10s)) << platform::WideToUtf8(result) << " edges measured, " << edges << " counted";
    std::printf("whole path: %s edges between the marks\n", platform::WideToUtf8(result).c_str());
    frame.ShowView(pane, true);
    Shot(&frame, "07-measure");

    // StepExport: the measure pane's "保存" writes its results to a CSV file the user names.
    auto* save = pane->GetHwnd()->findChild<QAbstractButton*>(QStringLiteral("tbBtSave"));
    ASSERT_NE(save, nullptr);
    bool exported = false;
    AnswerFileDialog(Work() / "measure.csv", &exported);
    save->click();
    ASSERT_TRUE(SpinUntil([&] { return exported && fs::exists(Work() / "measure.csv"); }, 10s));
    const std::string csv = ReadFile(Work() / "measure.csv");
    std::printf("whole path: %zu bytes of measurement CSV\n", csv.size());
    // A header and the one measurement, whose row names both marks and gives the count.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << csv;
    const std::string row = csv.substr(csv.find('\n') + 1);
    for (const auto& [name, seconds] : placed) {
        const std::string text = platform::WideToUtf8(name);
        EXPECT_NE(row.find(text.substr(text.find('.') + 1)), std::string::npos) << row;
    }
    EXPECT_NE(row.find(',' + platform::WideToUtf8(result)), std::string::npos) << row;
    Shot(&frame, "08-export");
}

// StepStatisticsAndNavigator: a statistics item on the analyzer's line, its result drawn as a
// chart in the statistics pane after a capture; then the waveform's navigator strip, shown by
// the view's own ribbon command.
void StepStatisticsAndNavigator(CMainFrame& frame, COVProject& project) {
    IView* pane = frame.project()->GetBuiltinView(6);
    ASSERT_NE(pane, nullptr);
    if (!frame.IsViewVisible(pane)) {
        ASSERT_TRUE(Command(frame, ID_BUILTIN_VIEW_FIRST + 6));
    }
    frame.ShowView(pane, true);
    auto* add = pane->GetHwnd()->findChild<QAbstractButton*>(QStringLiteral("tbBtAddItem"));
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return add->isVisible(); }, 5s));
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(SpinUntil(
        [&] { return testsupport::PropertyPaneRow(frame, QStringLiteral("统计类型")).isValid(); },
        5s))
        << PropertyRows(frame);
    // A new item has nothing chosen yet: its choices show empty, never a number.
    for (const char* caption : {"总线", "统计类型", "显示方式"})
        EXPECT_NE(testsupport::PropertyPaneRow(frame, QString::fromUtf8(caption)).data().toString(),
                  QStringLiteral("-1"))
            << caption;
    Shot(&frame, "20a-statistics-item");
    ASSERT_NO_FATAL_FAILURE(ChooseTheAnalyzersLine(frame, project));
    EXPECT_TRUE(EditProperty(frame, QStringLiteral("统计类型"), QStringLiteral("统计脉宽")))
        << PropertyRows(frame);

    QWidget* place = pane->GetHwnd()->findChild<QWidget*>(QStringLiteral("StatisticsChart"));
    ASSERT_NE(place, nullptr);
    ASSERT_TRUE(Command(frame, ID_PROJECT_RUN));
    const bool drawn = SpinUntil([&] {
        frame.Refresh();
        auto* chart = place->findChild<QWidget*>(QStringLiteral("AubrelChart"));
        return chart != nullptr && chart->isVisible();
    }, 60s);
    EXPECT_TRUE(drawn) << "the result is drawn as a chart";
    IDevice* logic = project.FindDevice(NodeOfType(project, kLogicType))->GetModule();
    SpinUntil([&] {
        std::wstring value;
        GetAttributeByXPath(logic->GetState(), L"VALUE", value);
        return value == L"STOP";
    }, 60s);
    // The chart settled on the capture's result before the stop.
    SpinUntilStill(pane->GetHwnd());
    ASSERT_TRUE(Command(frame, ID_PROJECT_STOP));
    ASSERT_TRUE(SpinUntil([&] { return project.GetRunState() <= RUN_READY; }));
    frame.ShowView(pane, true);
    Shot(&frame, "20-statistics-chart");

    // The navigator: the waveform view active, its tab's command shows the strip.
    lessivo::CMainView* view = Waveform(project);
    ASSERT_NE(view, nullptr);
    QMdiSubWindow* child = frame.ChildFrameOfView(view);
    ASSERT_NE(child, nullptr);
    frame.mdiArea()->setActiveSubWindow(child);
    view->GetHwnd()->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    frame.CheckActiveView();
    ViewInfo info;
    static_cast<IView*>(view)->GetInfo(&info);  // through the library's own table
    int navigatorCommand = 0;
    for (const auto& [id, command] : frame.commandBars().commands())
        if (command.view == info.guid && command.localId == lessivo::kCmdNavigator)
            navigatorCommand = id;
    ASSERT_NE(navigatorCommand, 0) << "the waveform's tab offers the navigator";
    frame.Refresh();
    ASSERT_TRUE(Command(frame, navigatorCommand));
    QWidget* navigator = view->GetHwnd()->findChild<QWidget*>(QStringLiteral("WaveNavigator"));
    ASSERT_NE(navigator, nullptr);
    EXPECT_TRUE(SpinUntil([&] { return navigator->isVisible(); }, 5s));
    frame.Refresh();
    EXPECT_TRUE(frame.CommandAction(navigatorCommand)->isChecked());
    Shot(&frame, "21-navigator");
}

}  // namespace

// ---- the sessions, each in a process of its own ------------------------------------------------

// The first session: a new project with the wizard, a trigger chosen in the trigger tree, a
// capture, its decoded UART row, a search for one character, a measurement between two marks,
// its results exported to CSV and the project saved as a file.
TEST(WholePathUser, DISABLED_BuildsCapturesAndSaves) {
    const auto programStart = Clock::now();
    auto sinceStart = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - programStart)
            .count();
    };
    const int code = Session({}, [&](CMainFrame& frame) {
        std::printf("whole path: window shown %lld ms after start\n",
                    static_cast<long long>(sinceStart()));
        COVProject& project = ProjectOf(frame);
        Shot(&frame, "01-started");

        // StepWizard: "New" offers the wizard; the user picks the UART decoder and finishes.
        bool wizard = false;
        WhenShown<QComboBox>(QStringLiteral("tbCoPlug_wnd"), [&](QComboBox* plug) {
            const int uart = plug->findText(QStringLiteral("UART总线协议分析"));
            plug->setCurrentIndex(uart);
            emit plug->activated(uart);
            Shot(plug->window(), "02-wizard");
            auto* finish = plug->window()->findChild<QAbstractButton*>(QStringLiteral("tbFinish"));
            if (finish != nullptr) QTest::mouseClick(finish, Qt::LeftButton);
            wizard = uart >= 0 && finish != nullptr;
        });
        ASSERT_TRUE(Command(frame, ID_FILE_NEW));
        ASSERT_TRUE(wizard) << "the wizard's form was shown";
        ASSERT_EQ(UserTypes(project),
                  (std::vector<uint32_t>{kLogicType, kUartType, kWaveformType}));
        const uint32_t logicNode = NodeOfType(project, kLogicType);
        IDevice* logic = project.FindDevice(logicNode)->GetModule();
        auto status = [&] {
            std::wstring value;
            GetAttributeByXPath(logic->GetState(), L"VALUE", value);
            return value;
        };
        ASSERT_TRUE(SpinUntil([&] { return status() == L"ONLINE"; }))
            << platform::WideToUtf8(logic->GetState());
        Shot(&frame, "03-project");

        // StepTrigger: the trigger manager's tree; a double click chooses the trigger.
        IView* triggers = frame.project()->GetBuiltinView(3);
        ASSERT_NE(triggers, nullptr);
        if (!frame.IsViewVisible(triggers)) {
            ASSERT_TRUE(Command(frame, ID_BUILTIN_VIEW_FIRST + 3));
        }
        auto* tree = triggers->GetHwnd()->findChild<QTreeWidget*>(QStringLiteral("TriggerTree"));
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem* chosen = nullptr;
        QStringList captions;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            captions << (*it)->text(0);
            if ((*it)->text(0) == QStringLiteral("立即触发")) chosen = *it;
        }
        ASSERT_NE(chosen, nullptr) << captions.join(',').toStdString();
        auto* triggerNode = dynamic_cast<COVTriggerDevice*>(project.FindDevice(2));
        ASSERT_NE(triggerNode, nullptr);
        ASSERT_NE(triggerNode->FindEntry(logicNode), nullptr);
        tree->scrollToItem(chosen);
        const QPoint at = tree->visualItemRect(chosen).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(SpinUntil([&] { return chosen->font(0).bold(); }))
            << "the trigger in use is shown bold";
        Shot(&frame, "04-trigger");

        // StepDecoder: the decoder's setup sheet, as the canvas's properties command shows it;
        // the user sets the line's bit rate and character width.
        const uint32_t uartNode = NodeOfType(project, kUartType);
        ASSERT_TRUE(project.DeviceCommand(uartNode, L""));
        ASSERT_TRUE(SpinUntil([&] {
            return testsupport::PropertyPaneRow(frame, QStringLiteral("波特率")).isValid();
        })) << PropertyRows(frame);
        EXPECT_TRUE(EditProperty(frame, QStringLiteral("波特率"), QStringLiteral(UART_BAUD)));
        EXPECT_TRUE(EditProperty(frame, QStringLiteral("数据宽度"), QStringLiteral("8")));
        Shot(&frame, "04b-decoder-setup");

        // StepRun: the capture shows in the waveform view.
        lessivo::CMainView* view = Waveform(project);
        ASSERT_NE(view, nullptr);
        IWendrick* wendrick = view->Frame();
        ASSERT_NE(wendrick, nullptr);
        const auto runAt = Clock::now();
        ASSERT_TRUE(Command(frame, ID_PROJECT_RUN));
        ASSERT_TRUE(SpinUntil([&] { return wendrick->GetDataLength() > 0; }, 60s));
        std::printf("whole path: sample rate %.0f\n", wendrick->GetFrequency());
        QApplication::processEvents();
        std::printf("whole path: first capture on screen %lld ms after start, %lld ms after run\n",
                    static_cast<long long>(sinceStart()),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               Clock::now() - runAt)
                                               .count()));
        ASSERT_TRUE(SpinUntil([&] { return status() == L"STOP"; }, 90s))
            << platform::WideToUtf8(logic->GetState());
        // The decoder goes on to the capture's end; then the user stops the project.
        // It has reached the end once its text has stopped growing.
        std::string lastText;
        auto lastChange = Clock::now();
        const bool decodedAll = SpinUntil([&] {
            std::string now = DecodedText(project, uartNode);
            if (now != lastText) {
                lastText = std::move(now);
                lastChange = Clock::now();
                return false;
            }
            return lastText.find("Orvane") != std::string::npos &&
                   Clock::now() - lastChange > 1s;
        }, 20s);
        std::printf("whole path: decoded to the end %lld ms after start\n",
                    static_cast<long long>(sinceStart()));
        ASSERT_TRUE(Command(frame, ID_PROJECT_STOP));
        ASSERT_TRUE(SpinUntil([&] { return project.GetRunState() <= RUN_READY; }));
        QWidget* window = view->GetHwnd();
        for (QWidget* w = window; w != nullptr; w = w->parentWidget())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) sub->showMaximized();
        wendrick->ZoomFull();
        ASSERT_TRUE(SpinUntilServed());
        Shot(&frame, "05-capture");
        const std::string rows = RowCaptions(view);
        std::printf("whole path: rows\n%s", rows.c_str());
        const lessivo::RowNode* uart = RowByCaption(view->Tree().Root(), L"UART");
        ASSERT_NE(uart, nullptr) << rows;
        EXPECT_TRUE(decodedAll);
        const std::string decoded = DecodedText(project, uartNode);
        std::printf("whole path: %zu characters decoded\n", decoded.size());
        EXPECT_NE(decoded.find("Orvane"), std::string::npos) << decoded;
        std::ofstream(Work() / "rows.txt") << rows;
        std::ofstream(Work() / "decoded.txt") << decoded;

        uint32_t line = 0;
        ASSERT_NO_FATAL_FAILURE(StepSearch(frame, project, uartNode, &line));
        ASSERT_NO_FATAL_FAILURE(StepMeasure(frame, project, line));

        // StepSave: "Save as" with the file dialog.
        bool answered = false;
        AnswerFileDialog(Work() / "session.ov", &answered);
        ASSERT_TRUE(Command(frame, ID_FILE_SAVE_AS));
        ASSERT_TRUE(answered);
        ASSERT_TRUE(fs::exists(Work() / "session.ov"));
        Shot(&frame, "09-saved");

        // StepAboutAndHelp: the about box names the product and its version; its link opens
        // the help, which shows the installed document in a window of its own.
        QString version;
        bool linked = false;
        WhenShown<QDialog>(QStringLiteral("AboutBox"), [&](QDialog* about) {
            if (auto* label = about->findChild<QLabel*>(QStringLiteral("AboutVersion")))
                version = label->text();
            Shot(about, "18-about");
            auto* link = about->findChild<QLabel*>(QStringLiteral("AboutLink1001"));
            if (link != nullptr) {
                // A click on the link's text, as the user gives it.
                const QPoint at(link->fontMetrics().horizontalAdvance(QStringLiteral("帮助")) / 2,
                                link->height() / 2);
                QTest::mouseClick(link, Qt::LeftButton, {}, at);
                linked = true;
            }
            if (about->isVisible()) about->accept();
        });
        ASSERT_TRUE(Command(frame, ID_APP_ABOUT));
        EXPECT_TRUE(version.contains(QStringLiteral("3.0.0"))) << version.toStdString();
        EXPECT_TRUE(linked);
        if (frame.helpWindow() == nullptr || !frame.helpWindow()->isVisible()) {
            ASSERT_TRUE(Command(frame, ID_HELP));
        }
        ASSERT_TRUE(SpinUntil([&] { return frame.helpWindow() && frame.helpWindow()->isVisible(); },
                              5s));
        QTextBrowser* page = frame.helpWindow()->browser();
        EXPECT_FALSE(page->toPlainText().isEmpty());
        Shot(frame.helpWindow(), "19-help");
        // The contents lead to the section on triggers.
        emit page->anchorClicked(QUrl(QStringLiteral("#trigger")));
        EXPECT_TRUE(SpinUntil([&] { return page->verticalScrollBar()->value() > 0; }))
            << "the page scrolls to the section";
        Shot(frame.helpWindow(), "19a-help-triggers");
        frame.helpWindow()->close();

        ASSERT_NO_FATAL_FAILURE(StepStatisticsAndNavigator(frame, project));
        // The statistics item is kept with the project, so that quitting asks nothing.
        ASSERT_TRUE(Command(frame, ID_FILE_SAVE));
        EXPECT_TRUE(SpinUntil([&] { return !project.IsModified(); }));
    });
    EXPECT_EQ(code, 0);
}

// The second session: the program started again; the user opens the saved file and finds the
// rows, the marks and the decoded data without a capture.
TEST(WholePathUser, DISABLED_OpensTheSavedFile) {
    const int code = Session({}, [&](CMainFrame& frame) {
        bool answered = false;
        AnswerFileDialog(Work() / "session.ov", &answered);
        ASSERT_TRUE(Command(frame, ID_FILE_OPEN));
        ASSERT_TRUE(answered);
        COVProject& project = ProjectOf(frame);
        ASSERT_EQ(UserTypes(project),
                  (std::vector<uint32_t>{kLogicType, kUartType, kWaveformType}));
        lessivo::CMainView* view = Waveform(project);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(SpinUntil([&] { return RowCaptions(view) == ReadFile(Work() / "rows.txt"); }))
            << RowCaptions(view);
        EXPECT_EQ(project.GetRunState(), RUN_READY) << "nothing was captured";

        // The capture the file brought back: the analyzer's buses as long as when saved (the
        // first session's "length.txt" when it wrote one), and the view as long as they are.
        const uint32_t logicNode = NodeOfType(project, kLogicType);
        IDevice* logic = project.FindDevice(logicNode)->GetModule();
        void* shared = nullptr;
        ASSERT_TRUE(project.GetSharedObject(L"DATA_FACTORY", &shared));
        auto busEnd = [&](const wchar_t* bus) {
            uint32_t id = 0;
            int64_t end = 0;
            DataSetRef data(static_cast<IDataManagerFactory*>(shared),
                            logic->GetOutBusDataId(bus, &id) ? id : 0);
            if (data) data->GetEnd(&end);
            return end;
        };
        const int64_t captured = std::max(busEnd(L"MyBus0"), busEnd(L"MyBus1"));
        EXPECT_GT(captured, 0) << "the capture came back with the file";
        if (fs::exists(Work() / "length.txt")) {
            EXPECT_EQ(std::to_string(captured), ReadFile(Work() / "length.txt"));
        }
        IWendrick* wendrick = view->Frame();
        ASSERT_NE(wendrick, nullptr);
        EXPECT_TRUE(SpinUntil([&] {
            return wendrick->GetDataLength() == static_cast<uint64_t>(captured);
        })) << wendrick->GetDataLength() << " samples shown of " << captured;

        // The decoded row: the decoder decodes the capture of the file again, to the same text
        // (the first session wrote its text once its decoder had reached the capture's end).
        const uint32_t uartNode = NodeOfType(project, kUartType);
        const std::string expected = ReadFile(Work() / "decoded.txt");
        EXPECT_FALSE(expected.empty());
        const auto& status = [&] {
            std::wstring value;
            GetAttributeByXPath(project.FindDevice(uartNode)->GetModule()->GetState(),
                                L"VALUE", value);
            return value;
        };
        EXPECT_TRUE(SpinUntil([&] {
            return status() == L"INIT" && DecodedText(project, uartNode).size() >= expected.size();
        })) << platform::WideToUtf8(status());
        const std::string reopened = DecodedText(project, uartNode);
        EXPECT_EQ(reopened, expected);
        std::printf("whole path: %zu characters decoded after opening\n",
                    DecodedText(project, uartNode).size());
        EXPECT_EQ(project.GetRunState(), RUN_READY) << "decoded without a run";

        // The marks the first session placed ("marks.txt": a mark a line, its name without its
        // group and its time), each back at its time.
        ASSERT_TRUE(fs::exists(Work() / "marks.txt"));
        std::set<std::string> reopenedMarks;
        for (const auto& [id, mark] : Marks(project)) {
            const std::string name = platform::WideToUtf8(mark.first);
            reopenedMarks.insert(name.substr(name.find('.') + 1) + ' ' + Shortest(mark.second));
        }
        std::istringstream placedMarks(ReadFile(Work() / "marks.txt"));
        int compared = 0;
        for (std::string mark; std::getline(placedMarks, mark); ++compared)
            EXPECT_TRUE(reopenedMarks.count(mark)) << mark << " is back";
        EXPECT_EQ(compared, 2);

        // The canvas shows the project as it was saved: every box in view, none selected.
        SpinUntilStill(&frame);
        std::wstring selection;
        project.ProjectDevice()->ViewEvent(PROJECT_VIEW_EVENT_SELECTION,
                                           MessageArg::OutText(&selection), MessageArg::Void());
        EXPECT_EQ(selection, L"<LIST>\r\n</LIST>");
        Shot(&frame, "10a-canvas-reopened");

        // The user clicks the waveform view's tab; the whole capture in it.
        QTabBar* tabs = nullptr;
        for (QTabBar* bar : frame.findChildren<QTabBar*>())
            for (int t = 0; bar->isVisible() && t < bar->count(); ++t)
                if (bar->tabText(t) == QStringLiteral("波形视图")) {
                    tabs = bar;
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(t).center());
                }
        EXPECT_NE(tabs, nullptr) << "the waveform view's tab";
        // Zoomed in and scrolled into the capture, then "缩小到全屏" from the view's menu: the
        // whole capture from its start.
        QAbstractScrollArea* ctrl = nullptr;
        for (auto* area : wendrick->GetHwnd()->findChildren<QAbstractScrollArea*>())
            if (!ctrl || area->width() > ctrl->width()) ctrl = area;
        ASSERT_NE(ctrl, nullptr);
        for (int i = 0; i < 8; ++i) wendrick->ZoomIn();
        ASSERT_TRUE(SpinUntilServed());  // zooming is posted
        wendrick->ScrollTo(captured / 2);
        ASSERT_GT(ctrl->horizontalScrollBar()->value(), 0);
        Shot(&frame, "10b-scrolled");
        ASSERT_TRUE(PickFromMenu(ctrl, QPoint(ctrl->viewport()->width() / 2, 20),
                                 QStringLiteral("缩小到全屏")));
        int lowest = 0, highest = 0;
        wendrick->GetZoomRange(&lowest, &highest);
        SpinUntil([&] {
            return wendrick->GetZoom() == lowest && ctrl->horizontalScrollBar()->value() == 0;
        });
        EXPECT_EQ(wendrick->GetZoom(), lowest);
        EXPECT_EQ(ctrl->horizontalScrollBar()->value(), 0) << "from the capture's start";
        std::printf("whole path: the whole capture at zoom %d, scroll bar %d of %d (page %d)\n",
                    wendrick->GetZoom(), ctrl->horizontalScrollBar()->value(),
                    ctrl->horizontalScrollBar()->maximum(),
                    ctrl->horizontalScrollBar()->pageStep());
        Shot(&frame, "10-reopened");
    });
    EXPECT_EQ(code, 0);
}

// The third: the program started with the file on its command line.
TEST(WholePathUser, DISABLED_OpensTheFileOfItsCommandLine) {
    const int code = Session({(Work() / "session.ov").string()}, [&](CMainFrame& frame) {
        COVProject& project = ProjectOf(frame);
        ASSERT_EQ(UserTypes(project),
                  (std::vector<uint32_t>{kLogicType, kUartType, kWaveformType}));
        lessivo::CMainView* view = Waveform(project);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(SpinUntil([&] { return RowCaptions(view) == ReadFile(Work() / "rows.txt"); }))
            << RowCaptions(view);
        Shot(&frame, "11-command-line");
    });
    EXPECT_EQ(code, 0);
}


// Closing while a capture runs: the capture is stopped first, then the window goes.
TEST(WholePathUser, DISABLED_ClosesWhileACaptureRuns) {
    const int code = Session({(Work() / "session.ov").string()}, [&](CMainFrame& frame) {
        COVProject& project = ProjectOf(frame);
        const uint32_t logicNode = NodeOfType(project, kLogicType);
        ASSERT_NE(logicNode, 0u);
        IDevice* logic = project.FindDevice(logicNode)->GetModule();
        auto status = [&] {
            std::wstring value;
            GetAttributeByXPath(logic->GetState(), L"VALUE", value);
            return value;
        };
        ASSERT_TRUE(SpinUntil([&] { return status() == L"ONLINE"; }));
        ASSERT_TRUE(Command(frame, ID_PROJECT_RUN));
        ASSERT_TRUE(SpinUntil([&] { return project.GetRunState() == RUN_RUNNING; }));
        Shot(&frame, "12-closing-while-running");
        const auto closing = Clock::now();
        // The window closes only once the capture has been stopped (the modules are gone
        // afterwards: nothing of the project is asked any more).
        Command(frame, ID_APP_EXIT);
        std::printf("whole path: closed while running after %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               Clock::now() - closing)
                                               .count()));
        EXPECT_TRUE(frame.closing()) << "the close went through";
    });
    EXPECT_EQ(code, 0);
}

// The first of two programs: it holds the analyzer while a second one starts beside it, then
// captures again.
TEST(WholePathUser, DISABLED_HoldsTheAnalyzerWhileAnotherStarts) {
    const int code = Session({(Work() / "session.ov").string()}, [&](CMainFrame& frame) {
        COVProject& project = ProjectOf(frame);
        IDevice* logic = project.FindDevice(NodeOfType(project, kLogicType))->GetModule();
        auto status = [&] {
            std::wstring value;
            GetAttributeByXPath(logic->GetState(), L"VALUE", value);
            return value;
        };
        ASSERT_TRUE(SpinUntil([&] { return status() == L"ONLINE"; }));
        std::ofstream(Work() / "first-online") << "1";
        // The second program runs and ends.
        ASSERT_TRUE(SpinUntil([] { return fs::exists(Work() / "second-ended"); }, 90s));
        EXPECT_EQ(status(), L"ONLINE") << "the second program left the analyzer to the first";
        ASSERT_TRUE(Command(frame, ID_PROJECT_RUN));
        ASSERT_TRUE(SpinUntil([&] { return status() == L"STOP"; }, 90s))
            << platform::WideToUtf8(logic->GetState());
        ASSERT_TRUE(Command(frame, ID_PROJECT_STOP));
        ASSERT_TRUE(SpinUntil([&] { return project.GetRunState() <= RUN_READY; }));
        lessivo::CMainView* view = Waveform(project);
        ASSERT_NE(view, nullptr);
        EXPECT_GT(view->Frame()->GetDataLength(), 0u) << "the first program still captures";
        Shot(&frame, "14-first-after-second");
    });
    EXPECT_EQ(code, 0);
}

// The global id of a view type's own command (its local id in its command bar).
int ViewCommandId(CMainFrame& frame, const wchar_t* guidText, UINT local) {
    platform::Guid guid;
    platform::ParseGuid(guidText, guid);
    for (const auto& [id, command] : frame.commandBars().commands())
        if (command.view == guid && command.localId == local) return id;
    return 0;
}

// The user drags an entry of the catalogue pane onto the canvas at that point: the drop
// carries what the pane gives for a drag of the entry.
bool DropFromCatalogue(QTreeWidget* catalogue, QTreeWidgetItem* entry, QWidget* canvas, QPoint at) {
    const QModelIndex index = catalogue->indexFromItem(entry);
    std::unique_ptr<QMimeData> data(catalogue->model()->mimeData({index}));
    if (!data) return false;
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &drop);
    QApplication::processEvents();
    return true;
}

// A session on the 16-channel analyzer: the catalogue pane lists every model; the user drags
// the Nustek analyzer and the waveform view onto the canvas, links them, chooses the trigger,
// captures and looks at the 16 channels.
TEST(WholePathUser, DISABLED_CapturesOnTheSixteenChannelAnalyzer) {
    const int code = Session({}, [&](CMainFrame& frame) {
        COVProject& project = ProjectOf(frame);
        SpinUntil([] { return FindShown<QTreeWidget>(QStringLiteral("DeviceCatalogue")); });
        auto* catalogue = FindShown<QTreeWidget>(QStringLiteral("DeviceCatalogue"));
        ASSERT_NE(catalogue, nullptr);
        QTreeWidgetItem *nustek = nullptr, *waveform = nullptr;
        QStringList analyzers;
        for (int g = 0; g < catalogue->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = catalogue->topLevelItem(g);
            for (int i = 0; i < group->childCount(); ++i) {
                QTreeWidgetItem* entry = group->child(i);
                if (group->text(0) == QStringLiteral("逻辑分析仪")) analyzers << entry->text(0);
                if (entry->text(0) == QStringLiteral("Nustek")) nustek = entry;
                if (entry->text(0) == QStringLiteral("波形视图")) waveform = entry;
            }
        }
        EXPECT_EQ(catalogue->topLevelItem(0)->text(0), QStringLiteral("逻辑分析仪"))
            << "the analyzers come first";
        QStringList models;
        for (const ModelRecord& m : AllModels()) models << QString::fromWCharArray(m.name);
        EXPECT_EQ(analyzers, models) << "the pane offers every model, in the models' order";
        ASSERT_TRUE(nustek && waveform);
        catalogue->setCurrentItem(nustek);
        catalogue->scrollToItem(nustek);
        Shot(catalogue, "15a-catalogue-models");
        Shot(&frame, "15-catalogue");

        // Both onto the canvas, then linked in the canvas's link mode.
        QWidget* space = FindShown<QWidget>(QStringLiteral("ConfigurationWorkSpace"));
        ASSERT_NE(space, nullptr);
        QAbstractScrollArea* canvas = nullptr;
        for (auto* area : space->findChildren<QAbstractScrollArea*>())
            if (area != catalogue && (!canvas || area->width() > canvas->width())) canvas = area;
        ASSERT_NE(canvas, nullptr);
        QWidget* port = canvas->viewport();
        const QPoint from(port->width() * 3 / 10, port->height() * 2 / 5);
        const QPoint to(port->width() * 7 / 10, port->height() * 2 / 5);
        ASSERT_TRUE(DropFromCatalogue(catalogue, nustek, port, from));
        ASSERT_TRUE(DropFromCatalogue(catalogue, waveform, port, to));
        const uint32_t logicNode = NodeOfType(project, kNustekType);
        ASSERT_NE(logicNode, 0u) << "the drop made the 16-channel analyzer's node";
        ASSERT_NE(NodeOfType(project, kWaveformType), 0u);
        EXPECT_EQ(project.FindDevice(logicNode)->GetName(), L"Nustek");
        // The waveform view came to the front; the user goes back to the canvas's tab.
        QTabBar* tabs = nullptr;
        for (QTabBar* bar : frame.findChildren<QTabBar*>())
            for (int i = 0; i < bar->count(); ++i)
                if (bar->isVisible() && bar->tabText(i) == QStringLiteral("工程管理")) tabs = bar;
        ASSERT_NE(tabs, nullptr);
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QStringLiteral("工程管理"))
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
        SpinUntilServed();
        SpinUntilStill(&frame);
        const int link = ViewCommandId(frame, L"{71ED63C0-0E6A-4FDE-8AE6-DB5B2368CF66}", 102);
        ASSERT_NE(link, 0);
        ASSERT_TRUE(Command(frame, link)) << "the canvas's link mode";
        auto mouse = [port](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(at), port->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
            QApplication::sendEvent(port, &e);
        };
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 4; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
        Shot(&frame, "15b-linked");
        std::wstring xml;
        ASSERT_TRUE(SpinUntil([&] {
            return project.GetProjectXml(&xml) &&
                   xml.find(L"FROM=\"" + std::to_wstring(logicNode) + L"\"") != std::wstring::npos;
        }, 5s)) << platform::WideToUtf8(xml);
        ASSERT_TRUE(Command(frame, ViewCommandId(frame, L"{71ED63C0-0E6A-4FDE-8AE6-DB5B2368CF66}",
                                                 101)));
        IDevice* logic = project.FindDevice(logicNode)->GetModule();
        auto status = [&] {
            std::wstring value;
            GetAttributeByXPath(logic->GetState(), L"VALUE", value);
            return value;
        };
        ASSERT_TRUE(SpinUntil([&] { return status() == L"ONLINE"; }))
            << platform::WideToUtf8(logic->GetState());
        Shot(&frame, "16-sixteen-channel-project");

        // The trigger tree offers the model's triggers; a double click chooses one.
        IView* triggers = frame.project()->GetBuiltinView(3);
        ASSERT_NE(triggers, nullptr);
        if (!frame.IsViewVisible(triggers)) {
            ASSERT_TRUE(Command(frame, ID_BUILTIN_VIEW_FIRST + 3));
        }
        auto* tree = triggers->GetHwnd()->findChild<QTreeWidget*>(QStringLiteral("TriggerTree"));
        ASSERT_NE(tree, nullptr);
        auto* triggerNode = dynamic_cast<COVTriggerDevice*>(project.FindDevice(2));
        ASSERT_NE(triggerNode, nullptr);
        ASSERT_TRUE(SpinUntil([&] { return triggerNode->FindEntry(logicNode) != nullptr; }, 5s));
        EXPECT_EQ(triggerNode->FindEntry(logicNode)->model, L"Nustek");
        QTreeWidgetItem* chosen = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == QStringLiteral("立即触发")) chosen = *it;
        ASSERT_NE(chosen, nullptr);
        tree->scrollToItem(chosen);
        const QPoint at = tree->visualItemRect(chosen).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(SpinUntil([&] { return chosen->font(0).bold(); }))
            << "the trigger in use is shown bold";

        // The capture in the waveform view: 16 channels at 100 MHz, the analyzer's 32K samples.
        lessivo::CMainView* view = Waveform(project);
        ASSERT_NE(view, nullptr);
        IWendrick* wendrick = view->Frame();
        ASSERT_TRUE(Command(frame, ID_PROJECT_RUN));
        ASSERT_TRUE(SpinUntil([&] { return wendrick->GetDataLength() > 0; }, 60s));
        ASSERT_TRUE(SpinUntil([&] { return status() == L"STOP"; }, 60s))
            << platform::WideToUtf8(logic->GetState());
        EXPECT_EQ(logic->GetState().find(L"ERROR"), std::wstring::npos)
            << platform::WideToUtf8(logic->GetState());
        ASSERT_TRUE(Command(frame, ID_PROJECT_STOP));
        ASSERT_TRUE(SpinUntil([&] { return project.GetRunState() <= RUN_READY; }));
        EXPECT_DOUBLE_EQ(wendrick->GetFrequency(), 100000000.0);
        EXPECT_EQ(wendrick->GetDataLength(), 32768u);
        for (QWidget* w = view->GetHwnd(); w != nullptr; w = w->parentWidget())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) sub->showMaximized();
        wendrick->ZoomFull();
        ASSERT_TRUE(SpinUntilServed());
        Shot(&frame, "17a-sixteen-channel-capture-whole");
        // The user opens the 16-channel bus with a double click on its name and zooms in on
        // the start of the capture.
        QWidget* waveView = wendrick->GetHwnd();
        QAbstractScrollArea* area = nullptr;
        for (auto* a : waveView->findChildren<QAbstractScrollArea*>())
            if (!area || a->width() > area->width()) area = a;
        ASSERT_NE(area, nullptr);
        const QPoint nameAt(area->geometry().left() / 2, area->geometry().top() + 12);
        QWidget* names = waveView->childAt(nameAt);
        ASSERT_NE(names, nullptr);
        QTest::mouseDClick(names, Qt::LeftButton, {}, names->mapFrom(waveView, nameAt));
        for (int i = 0; i < 5; ++i) wendrick->ZoomIn();
        ASSERT_TRUE(SpinUntilServed());  // zooming is posted
        wendrick->GoTo(0);
        SpinUntilStill(wendrick->GetHwnd());
        const std::string rows = RowCaptions(view);
        std::printf("whole path: 16-channel rows\n%s", rows.c_str());
        EXPECT_NE(rows.find("MyBus0"), std::string::npos) << rows;
        EXPECT_NE(rows.find("ITEM[15]"), std::string::npos) << "16 channels: " << rows;
        EXPECT_EQ(rows.find("ITEM[16]"), std::string::npos) << "16 channels: " << rows;
        Shot(&frame, "17-sixteen-channel-capture");
    });
    EXPECT_EQ(code, 0);
}

// ---- the test ---------------------------------------------------------------------------------

namespace {

// An X server of the test's own, on the first free display it finds.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> words = {"Xvfb",        "-displayfd", fd,     "-screen",
                                          "0",           "1600x1000x24", "-nolisten",
                                          "tcp",         "-noreset"};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            pid_ = -1;
            close(fds[0]);
            return;
        }
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct ProcessRun {
    int exitCode = -1;
    std::string output;
    long long ms = 0;
};

// The simulated analyzer: the register model of the installed simulator file, with its UART
// line on channel 0.
fs::path SimulatorFile(const fs::path& folder) {
    std::string text = ReadFile(kBin / "Devices/Logic/Simulator.xml");
    const std::string clock = "<CLOCK CHANNEL=\"0\" PERIOD=\"20\"/>";
    const std::string uart = "<UART CHANNEL=\"0\" BIT=\"" UART_BIT "\" GAP=\"100000\" BYTES=\"4F 72 76 61 6E 65 0D 0A\"/>";
    if (const auto at = text.find(clock); at != std::string::npos) text.replace(at, clock.size(), uart);
    const fs::path file = folder / "Simulator.xml";
    std::ofstream(file) << text;
    return file;
}

bool Passed(const ProcessRun& run) {
    return run.exitCode == 0 && run.output.find("[  PASSED  ] 1 test") != std::string::npos;
}

class WholePath : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        x_ = new XServer;
    }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
        work_ = testsupport::MakeTempFolder("whole-path");
        for (const char* sub : {"home", "data", "config", "runtime"})
            fs::create_directories(work_ / sub);
        fs::permissions(work_ / "runtime", fs::perms::owner_all);
        port_ = tessaly_test::FreePort();
        server_ = tessaly_test::StartSimulatedServer(port_, SimulatorFile(work_), work_ / "runtime");
        ASSERT_TRUE(tessaly_test::WaitListening(port_));
    }
    void TearDown() override {
        if (server_) {
            quillan::ServerClient client(port_, tessaly_test::InstalledServer());
            std::string reply;
            client.Exchange(R"(<COMMAND VALUE="STOP"/>)", reply);
            server_->WaitExit(3000);
        }
        server_.reset();
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x_->display()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XAUTHORITY"));
        env.insert(QStringLiteral("HOME"), QString::fromStdString((work_ / "home").string()));
        env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((work_ / "data").string()));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   QString::fromStdString((work_ / "config").string()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                   QString::fromStdString((work_ / "runtime").string()));
        env.insert(QStringLiteral("ORVANE_SERVER_PORT"), QString::number(port_));
        env.insert(QStringLiteral("ORVANE_SIMULATOR"),
                   QString::fromStdString((work_ / "Simulator.xml").string()));
        env.insert(QStringLiteral("WHOLE_PATH_DIR"), QString::fromStdString(work_.string()));
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QString::fromStdString(testsupport::ChildLeakOptions(
                       env.value(QStringLiteral("LSAN_OPTIONS")).toStdString(), work_)));
        return env;
    }

    static ProcessRun Start(const QString& program, const QStringList& args, QProcessEnvironment env,
                     int limitMs) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        const auto start = Clock::now();
        process.start(program, args);
        ProcessRun run;
        if (!process.waitForFinished(limitMs)) {
            process.kill();
            process.waitForFinished();
        } else {
            run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        }
        run.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        run.output = process.readAll().toStdString();
        return run;
    }

    // One of the sessions above in a process of its own.
    ProcessRun UserSession(const char* name, int limitMs = 45000) {
        return Start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                     {QStringLiteral("--gtest_also_run_disabled_tests"),
                      QStringLiteral("--gtest_filter=WholePathUser.DISABLED_") +
                          QString::fromLatin1(name)},
                     Environment(), limitMs);
    }

    // The installed program.
    ProcessRun Program(const QStringList& args, const QStringList& extra, int limitMs = 60000) {
        QProcessEnvironment env = Environment();
        for (const QString& pair : extra)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        return Start(QString::fromStdString((kBin / "Orvane").string()), args, env, limitMs);
    }

    // The first session, which leaves "session.ov".
    void SaveASession() {
        const ProcessRun first = UserSession("BuildsCapturesAndSaves");
        std::printf("%s", first.output.c_str());
        ASSERT_TRUE(Passed(first)) << "exit " << first.exitCode;
        ASSERT_TRUE(fs::exists(work_ / "session.ov"));
        // Saved as its last step: quitting asked nothing.
        EXPECT_EQ(first.output.find("at quitting"), std::string::npos);
    }

    static XServer* x_;
    fs::path work_;
    uint16_t port_ = 0;
    std::unique_ptr<tessaly_test::ServerProcess> server_;
};

XServer* WholePath::x_ = nullptr;

TEST_F(WholePath, AUserBuildsCapturesSavesAndOpensAgain) {
    ASSERT_NO_FATAL_FAILURE(SaveASession());

    // Started again, without the last project: the user opens the file.
    fs::remove(work_ / "data" / "Halvorne" / "OV3" / "LastProject.ov");
    const ProcessRun again = UserSession("OpensTheSavedFile");
    std::printf("%s", again.output.c_str());
    EXPECT_TRUE(Passed(again)) << "exit " << again.exitCode;

    const ProcessRun commandLine = UserSession("OpensTheFileOfItsCommandLine");
    std::printf("%s", commandLine.output.c_str());
    EXPECT_TRUE(Passed(commandLine)) << "exit " << commandLine.exitCode;
}


// The 16-channel analyzer, picked from the catalogue in a fresh program.
TEST_F(WholePath, TheSixteenChannelAnalyzerIsPickedFromTheCatalogueAndCaptures) {
    const ProcessRun run = UserSession("CapturesOnTheSixteenChannelAnalyzer");
    std::printf("%s", run.output.c_str());
    EXPECT_TRUE(Passed(run)) << "exit " << run.exitCode;
}

TEST_F(WholePath, ClosingWhileACaptureRunsStopsItFirst) {
    ASSERT_NO_FATAL_FAILURE(SaveASession());
    const ProcessRun run = UserSession("ClosesWhileACaptureRuns");
    std::printf("%s", run.output.c_str());
    EXPECT_TRUE(Passed(run)) << "exit " << run.exitCode;
    // The program let the analyzer go.
    quillan::ServerClient client(port_, tessaly_test::InstalledServer());
    std::wstring info;
    ASSERT_TRUE(client.GetDeviceInfo(0x1001, info));
    EXPECT_NE(info.find(L"<ISUSING>0</ISUSING>"), std::wstring::npos) << platform::WideToUtf8(info);
}

// The program keeps no lock of its own: a second start beside a running one is a program of
// its own on the same device server, which finds the analyzer in use by the first and leaves
// it to it.
TEST_F(WholePath, ASecondStartRunsBesideTheFirstAndLeavesItsAnalyzer) {
    ASSERT_NO_FATAL_FAILURE(SaveASession());
    QProcess first;
    first.setProcessEnvironment(Environment());
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=WholePathUser.DISABLED_HoldsTheAnalyzerWhileAnotherStarts")});
    const auto end = Clock::now() + 60s;
    while (!fs::exists(work_ / "first-online") && Clock::now() < end &&
           first.state() != QProcess::NotRunning)
        first.waitForFinished(100);
    ASSERT_TRUE(fs::exists(work_ / "first-online")) << first.readAll().toStdString();
    quillan::ServerClient client(port_, tessaly_test::InstalledServer());
    std::wstring info;
    ASSERT_TRUE(client.GetDeviceInfo(0x1001, info));
    EXPECT_NE(info.find(L"<ISUSING>1</ISUSING>"), std::wstring::npos) << platform::WideToUtf8(info);

    const ProcessRun second = Program({QString::fromStdString((work_ / "session.ov").string())},
                               {QStringLiteral("ORVANE_AUTOCLOSE_MS=3000")});
    std::ofstream(work_ / "second-ended") << "1";
    std::printf("second program: exit %d after %lld ms\n%s", second.exitCode, second.ms,
                second.output.c_str());
    EXPECT_EQ(second.exitCode, 0);
    ASSERT_TRUE(first.waitForFinished(120000));
    const std::string output = first.readAll().toStdString();
    std::printf("%s", output.c_str());
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The test itself starts processes only; a session makes its own application.
    static int appArgc = 1;
    std::unique_ptr<QCoreApplication> app;
    if (std::getenv("WHOLE_PATH_DIR") == nullptr) app = std::make_unique<QCoreApplication>(appArgc, argv);
    return RUN_ALL_TESTS();
}
