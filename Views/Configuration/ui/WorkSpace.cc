/*
 * Puts together the configuration view: a catalogue of device types above a tools pane, with the
 * canvas to their right. The host is set first, which gives the device manager and fills the
 * catalogue; entries are then dragged to the canvas as a type id in text form. The canvas calls
 * back through onTools with a box, and ShowTools shows, sizes or hides the pane by what that box
 * offers. Notifications and device events from outside are turned into calls on the canvas, mostly
 * followed by a refresh of its window.
 */
#include "Views/Configuration/ui/WorkSpace.h"

#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include "Views/Configuration/ui/Cursors.h"
#include "common/IOVDeviceManager.h"
#include "common/SerializeInfo.h"
#include "common/canvas/QtCanvas.h"
#include "common/xml/XmlDom.h"
#include "platform/loader.h"
#include "platform/text.h"

namespace flowchart {

namespace {

// Holds an entry's device type id. Group rows never get it, and mimeData relies on that to refuse
// them.
constexpr int kTypeRole = Qt::UserRole + 1;

QString Q(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// The lookup's own result is dropped and value starts out empty, so callers judge by the text, as
// Fill does for ICON.
std::wstring Attr(const xmlNode* node, const wchar_t* name) {
    std::wstring value;
    GetAttributeText(node, name, value);
    return value;
}

}  // namespace

// --- catalogue ---------------------------------------------------------------------------------

DeviceCatalogue::DeviceCatalogue(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("DeviceCatalogue"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setIconSize(QSize(32, 32));
    setIndentation(10);
}

// Reads two levels: the root's children become groups and their children become entries. The tree
// is cleared before the text is looked at, so an empty or unreadable list leaves it empty and
// returns false.
bool DeviceCatalogue::Fill(const std::wstring& list) {
    clear();
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (list.empty() || !doc.LoadXmlTextToDocument(list)) return false;
    xmlNode* root = doc.GetDocumentElement();
    for (xmlNode* g = xmlFirstElementChild(root); g; g = xmlNextElementSibling(g)) {
        auto* group = new QTreeWidgetItem(this, {Q(Attr(g, L"CAPTION"))});
        // Enabled alone: a group can be opened and closed but neither selected nor dragged.
        group->setFlags(Qt::ItemIsEnabled);
        for (xmlNode* e = xmlFirstElementChild(g); e; e = xmlNextElementSibling(e)) {
            bool ok = false;
            uint type = Q(Attr(e, L"NAME")).toUInt(&ok);
            // The id must be a plain unsigned decimal number, as it becomes the drag payload. "12"
            // is taken; "12a" or an empty name skips the entry but not the rest of the group.
            if (!ok) continue;
            auto* item = new QTreeWidgetItem(group, {Q(Attr(e, L"CAPTION"))});
            item->setData(0, kTypeRole, type);
            // Qt renders a tooltip that looks like rich text as such, so markup characters in the
            // text are escaped.
            item->setToolTip(0, Q(Attr(e, L"TIP")).toHtmlEscaped());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
            std::wstring icon = Attr(e, L"ICON");
            if (!icon.empty()) {
                QImage image(QString::fromStdString(platform::ResolveProgramFile(icon).string()));
                // A picture that cannot be read costs only the icon; the entry stays usable, and
                // startDrag checks for a missing icon.
                if (!image.isNull()) item->setIcon(0, QIcon(QPixmap::fromImage(image)));
            }
        }
    }
    expandAll();
    return true;
}

QStringList DeviceCatalogue::mimeTypes() const {
    return {QString::fromLatin1(kDeviceTypeMime)};
}

// Selection is single, so the first item is the whole drag. Type 42 becomes the bytes "42", which
// CanvasWindow::dropEvent parses back. The caller owns the result, and null means there is nothing
// to drag.
QMimeData* DeviceCatalogue::mimeData(const QList<QTreeWidgetItem*>& items) const {
    if (items.isEmpty() || !items.front()->data(0, kTypeRole).isValid()) return nullptr;
    auto* data = new QMimeData;
    data->setData(kDeviceTypeMime, QByteArray::number(items.front()->data(0, kTypeRole).toUInt()));
    return data;
}

// Replaces the base class's drag to set its own cursors. The drag object takes over the data, and
// exec returns once the drag has ended; its result is not needed, as the entry stays in the
// catalogue whatever the action.
void DeviceCatalogue::startDrag(Qt::DropActions) {
    QMimeData* data = mimeData(selectedItems());
    if (data == nullptr) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (QTreeWidgetItem* item = currentItem(); item != nullptr && !item->icon(0).isNull())
        drag->setPixmap(item->icon(0).pixmap(32, 32));
    drag->setDragCursor(CursorPicture(kCursorDropModule), Qt::CopyAction);
    // No move ever takes place: the canvas answers with MoveAction while the project runs, and
    // that action is offered so that this sign can appear.
    drag->setDragCursor(NotAllowedPicture(), Qt::MoveAction);
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

// --- tools pane --------------------------------------------------------------------------------

ToolsPane::ToolsPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ToolsPane"));
}

// Takes over the items and returns the room they need, with an empty size meaning nothing to show.
// Both lists are set before the early return, so the items of an earlier box do not linger.
QSize ToolsPane::Update(const std::vector<Orvane3::FrequencyItem>& frequencies,
                        const std::vector<Orvane3::LogicPenItem>& pens) {
    frequency_.SetItems(frequencies);
    pen_.SetItems(pens);
    if (frequencies.empty() && pens.empty()) return {0, 0};
    const int height = frequency_.GetHeight() + pen_.GetHeight();
    // The minimum is what makes the surrounding scroll area scroll: it stretches the pane to fit
    // but does not squeeze it below this size.
    setMinimumSize(Orvane3::kInstrumentPanelWidth, height);
    update();
    return {std::max(Orvane3::kInstrumentPanelWidth, width()), height};
}

void ToolsPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    Orvane3::QtCanvas canvas(painter);
    Orvane3::CanvasRect area{0, 0, std::max(width(), Orvane3::kInstrumentPanelWidth), height()};
    // The pens start where the frequencies ended, or at the top if those drew nothing.
    Orvane3::CanvasRect used = frequency_.Draw(&canvas, area);
    pen_.Draw(&canvas, {area.left, used.IsEmpty() ? area.top : used.bottom, area.right,
                        area.bottom});
}

// --- workspace ---------------------------------------------------------------------------------

WorkSpace::WorkSpace(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ConfigurationWorkSpace"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setHandleWidth(4);
    split_->setChildrenCollapsible(false);
    // The two places set the gradient's direction so that it runs across the bar: 1 and 0 for the
    // bar between left and right, 0 and 1 for the one between top and bottom.
    const QString handle = QStringLiteral(
        "QSplitter::handle { background: qlineargradient(x1:0, y1:0, x2:%1, y2:%2, "
        "stop:0 rgb(245,245,245), stop:1 rgb(128,128,128)); }");
    split_->setStyleSheet(handle.arg(1).arg(0));
    column_ = new QSplitter(Qt::Vertical, split_);
    column_->setHandleWidth(4);
    column_->setStyleSheet(handle.arg(0).arg(1));
    catalogue_ = new DeviceCatalogue(column_);
    catalogue_->setMinimumWidth(10);
    toolsArea_ = new QScrollArea(column_);
    tools_ = new ToolsPane(toolsArea_);
    toolsArea_->setWidget(tools_);
    toolsArea_->setWidgetResizable(true);
    toolsArea_->hide();
    canvas_ = new CanvasWindow(split_);
    // The order fixes the indexes used below: the column is 0 and the canvas 1. The stretch factor
    // on 1 gives extra width to the canvas, and handle 1 is the bar between the two, as handle 0
    // is never shown.
    split_->addWidget(column_);
    split_->addWidget(canvas_);
    split_->setStretchFactor(1, 1);
    split_->setSizes({200, 800});
    // The view's own splitter cursors.
    split_->handle(1)->setCursor(ConfigurationCursorOf(kCursorVerticalSplitter));
    column_->handle(1)->setCursor(ConfigurationCursorOf(kCursorHorizontalSplitter));
    layout->addWidget(split_);
    canvas_->Canvas().onTools = [this](const CDeviceShape* box) { ShowTools(box); };
    connect(&repaint_, &QTimer::timeout, catalogue_->viewport(), [this] {
        catalogue_->viewport()->update();
    });
    repaint_.start(1000);
}

// A null box, or one with neither frequencies nor pens, hides the pane.
void WorkSpace::ShowTools(const CDeviceShape* box) {
    QSize needed = box ? tools_->Update(box->Frequencies(), box->LogicPens())
                       : tools_->Update({}, {});
    if (needed.isEmpty()) {
        toolsArea_->hide();
        return;
    }
    // Sizes are set only when the pane appears, so a position the user has dragged the splitter to
    // survives later updates. With a column 600 high, a need of 120 gives 480 and 120, while a
    // need of 400 is cut to half and gives 300 and 300.
    if (toolsArea_->isHidden()) {
        toolsArea_->show();
        int total = column_->height();
        int pane = std::min(total / 2, needed.height());
        column_->setSizes({std::max(10, total - pane), pane});
    }
}

void WorkSpace::FillCatalogue() {
    std::wstring list;
    if (devices_ == nullptr || !devices_->GetDeviceList(list)) {
        catalogue_->clear();
        return;
    }
    catalogue_->Fill(list);
}

// Saves or loads the canvas in a child storage of its own. A request that is neither does nothing
// and succeeds. A child that cannot be made fails a save, while one that cannot be opened does not
// fail a load.
BOOL WorkSpace::Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) {
    if (storage == nullptr) return FALSE;
    const int64_t mode = GetSerializeMode(request ? request : L"");
    Orvane3::IOVStorage* child = nullptr;
    if (IsSaveMode(mode)) {
        if (!storage->CreateStorage(L"Flowchart", &child) || child == nullptr) return FALSE;
    } else if (IsLoadMode(mode)) {
        // A file without positions leaves the boxes where the rebuild put them.
        if (!storage->OpenStorage(L"Flowchart", &child) || child == nullptr) return TRUE;
    } else {
        return TRUE;
    }
    canvas_->Canvas().Serialize(child, request ? request : L"");
    // The child is released on both paths, but its result decides only a save.
    BOOL released = child->Release();
    canvas_->Refresh();
    return IsSaveMode(mode) ? released : TRUE;
}

bool WorkSpace::SetProject(Orvane3::IOVProjectManager* project) {
    if (project == nullptr) return false;
    canvas_->Canvas().SetProject(project);
    return true;
}

// Returns FALSE when there is no device manager, yet the host is kept in that case. The shared
// object comes as an untyped pointer, so the cast holds only if the host puts an IOVDeviceManager
// under this name.
BOOL WorkSpace::SetHost(Orvane3::ICallBack* host) {
    if (host == nullptr) return FALSE;
    host_ = host;
    void* object = nullptr;
    devices_ = host->GetSharedObject(L"DEVICE_MANAGER", &object) && object
                   ? static_cast<Orvane3::IOVDeviceManager*>(object)
                   : nullptr;
    if (devices_ == nullptr) return FALSE;
    FillCatalogue();
    return TRUE;
}

// Null asks for a refresh without a rebuild. Texts are compared by content, so RELOAD_NOLAOUT must
// be sent exactly as spelled here; it passes false to Rebuild where RELOAD passes true. Other
// texts change nothing and still return TRUE.
BOOL WorkSpace::Notify(const wchar_t* text) {
    if (text == nullptr) {
        canvas_->Canvas().Refresh();
        canvas_->viewport()->update();
        return TRUE;
    }
    const std::wstring_view t = text;
    if (t == L"RELOAD" || t == L"RELOAD_NOLAOUT") {
        canvas_->Canvas().Rebuild(t == L"RELOAD");
        canvas_->Refresh();
    } else if (t == L"DEVICE_MANAGER") {
        FillCatalogue();
    }
    return TRUE;
}

// Answers by event number; which argument is a value, an input pointer or an output pointer
// depends on that number. Unknown events return 0.
int WorkSpace::OnDeviceEvent(uint32_t event, Orvane3::MessageArg first,
                             Orvane3::MessageArg second) {
    ProjectCanvas& canvas = canvas_->Canvas();
    switch (event) {
        case 0:
            canvas.SetRunning(first.value.u32 != 0);
            canvas_->Refresh();
            return 1;
        case 5: return canvas.Find(first.value.u32) != nullptr ? 1 : 0;
        case 6: {
            // The point's address keeps all its bits.
            auto* at = second.AsPointer<Orvane3::ProjectViewPoint>();
            // Without a point the position (-1, -1) is passed on to PlaceDevice.
            Point p = at ? Point{at->x, at->y} : Point{-1, -1};
            int result = canvas.PlaceDevice(first.value.u32, p) ? 1 : 0;
            canvas_->Refresh();
            return result;
        }
        case 7: {
            // Both integers are read and written: screen coordinates come in and chart coordinates
            // go out. A point outside the canvas sets both to -1 and returns 0, while a null
            // pointer returns 0 and writes nothing.
            auto* x = first.AsPointer<int32_t>();
            auto* y = second.AsPointer<int32_t>();
            if (x == nullptr || y == nullptr) return 0;
            QPoint local = canvas_->viewport()->mapFromGlobal(QPoint(*x, *y));
            if (!canvas_->viewport()->rect().contains(local)) {
                *x = *y = -1;
                return 0;
            }
            Point p = canvas.View().ToChart({local.x(), local.y()});
            *x = p.x;
            *y = p.y;
            return 1;
        }
        case 8:
            if (auto* out = first.AsPointer<std::wstring>()) *out = canvas.SelectionList();
            return 1;
        case 9:
            // Find may return a shape of another kind, so the kind is checked before the cast. An
            // unknown id is passed over and still answers 1.
            if (CShape* s = canvas.Find(first.value.u32); s && s->Kind() == ShapeKind::Device) {
                static_cast<CDeviceShape*>(s)->UpdateInfo();
            }
            return 1;
        default: return 0;
    }
}

}  // namespace flowchart
