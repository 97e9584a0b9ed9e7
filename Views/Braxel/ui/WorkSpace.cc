/*
 * Builds the two-pane workspace and connects its parts. The toolbox turns the catalogue into
 * draggable items whose ids the chart reads on a drop. A step's properties travel from the chart's
 * controller to the property sheet, and edits come back through the sheet's change callback. The
 * host's calls are forwarded to the same controller, and their failures end in the error line
 * under the chart. The sheet needs a host, so properties stay hidden until SetHost has supplied
 * one.
 */
#include "Views/Braxel/ui/WorkSpace.h"

#include <QHeaderView>
#include <QMimeData>
#include <QVBoxLayout>

#include "common/IDevice.h"

namespace flowchart {

namespace {

QString Q(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// The function id is stored under this role. The two group headings leave it unset, which is how
// mimeData tells them from items that can be dragged.
constexpr int kIdRole = Qt::UserRole + 1;

}  // namespace

Toolbox::Toolbox(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("BraxelToolbox"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setRootIsDecorated(false);
    setIndentation(8);
}

// Call again after every change of the catalogue, since the items are copies of its captions and
// ids. The old items are deleted by clear(), so pointers to them must not be kept across a call.
void Toolbox::Rebuild(const FunctionCatalogue& catalogue) {
    clear();
    auto* links = new QTreeWidgetItem(this, {Q(L"连接线")});
    links->setFlags(Qt::ItemIsEnabled);
    auto* link = new QTreeWidgetItem(links, {Q(L"连接线")});
    // The link item takes part in the same drag path as the functions: its id 0 is dragged as the
    // text "0".
    link->setData(0, kIdRole, 0u);
    link->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    auto* functions = new QTreeWidgetItem(this, {Q(L"触发功能")});
    functions->setFlags(Qt::ItemIsEnabled);
    for (const CatalogueEntry& entry : catalogue.Entries()) {
        auto* item = new QTreeWidgetItem(functions, {Q(entry.caption)});
        item->setData(0, kIdRole, entry.id);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    }
    expandAll();
}

QStringList Toolbox::mimeTypes() const {
    return {QString::fromLatin1(kFunctionMime)};
}

// Only the first item counts, which is enough under single selection. Returning null for a heading
// keeps Qt from starting a drag; otherwise the caller takes ownership of the new object.
QMimeData* Toolbox::mimeData(const QList<QTreeWidgetItem*>& items) const {
    if (items.isEmpty() || !items.front()->data(0, kIdRole).isValid()) return nullptr;
    auto* data = new QMimeData;
    data->setData(kFunctionMime, QByteArray::number(items.front()->data(0, kIdRole).toUInt()));
    return data;
}

WorkSpace::WorkSpace(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("BraxelWorkSpace"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setHandleWidth(4);
    splitter_->setChildrenCollapsible(false);
    splitter_->setStyleSheet(QStringLiteral(
        "QSplitter::handle { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
        "stop:0 rgb(245,245,245), stop:1 rgb(128,128,128)); }"));
    toolbox_ = new Toolbox(splitter_);
    toolbox_->setMinimumWidth(10);
    auto* right = new QWidget(splitter_);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    chart_ = new FlowchartCtrl(right);
    error_ = new QLabel(right);
    error_->setObjectName(QStringLiteral("BraxelError"));
    error_->setStyleSheet(QStringLiteral("QLabel { color: rgb(200,0,0); padding: 2px; }"));
    error_->hide();
    column->addWidget(chart_, 1);
    column->addWidget(error_);
    splitter_->addWidget(toolbox_);
    splitter_->addWidget(right);
    // Index 1 is the right pane because it was added second. It takes the extra width when the
    // window grows, and the toolbox keeps its own.
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({220, 800});
    layout->addWidget(splitter_);
    toolbox_->Rebuild(chart_->Control().Catalogue());
    chart_->Control().onShowProperties = [this](const std::wstring& xml) { ShowProperties(xml); };
    // An edit arrives with the path of the sheet item, but the controller knows steps' properties
    // by name, so the path is translated first. A path without an item name answers FALSE and
    // leaves the chart untouched.
    sheet_.SetShownChangeCallback(
        [this](uint32_t, const std::wstring& path, const std::wstring& value) -> BOOL {
            std::wstring name;
            if (!sheet_.GetItemName(path, name)) return FALSE;
            return chart_->Control().SetStepProperty(name, value) ? TRUE : FALSE;
        });
}

WorkSpace::~WorkSpace() = default;

void WorkSpace::ShowProperties(const std::wstring& functionXml) {
    if (host_ == nullptr) return;
    // The sheet is emptied first, so the properties of the previously shown step do not stay
    // beside the new ones.
    sheet_.ResetShown();
    sheet_.AddShownText(functionXml);
    sheet_.Show();
}

void WorkSpace::ShowError(const std::wstring& error) {
    error_->setText(Q(error));
    error_->setVisible(!error.empty());
}

BOOL WorkSpace::Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) {
    std::wstring error;
    // A null request is passed on as an empty string. The result reaches the user through the
    // error line, which a success clears, and the return value is TRUE in both cases.
    bool ok = chart_->Control().Serialize(storage, request ? request : L"", &error);
    ShowError(ok ? L"" : error);
    chart_->Refresh();
    return TRUE;
}

BOOL WorkSpace::SetHost(Orvane3::ICallBack* host) {
    host_ = host;
    // Passing null detaches the host: the sheet is not initialised again, and ShowProperties does
    // nothing from then on.
    if (host != nullptr) sheet_.Init(L"", host);
    return TRUE;
}

BOOL WorkSpace::LoadFunctions(const wchar_t* path) {
    chart_->Control().Catalogue().Load(path ? path : L"");
    toolbox_->Rebuild(chart_->Control().Catalogue());
    return TRUE;
}

BOOL WorkSpace::SetInfo(const wchar_t* info) {
    bool ok = chart_->Control().SetBusList(info ? info : L"");
    if (ok && host_ != nullptr && sheet_.IsShown()) {
        // The shown step takes its new bus choices at once.
        if (CShape* s = chart_->Control().GetChart().FindBox(chart_->Control().PropertyShapeId());
            s && s->Kind() == ShapeKind::Step) {
            ShowProperties(static_cast<CRoundRect*>(s)->functionXml);
        }
    }
    return ok ? TRUE : FALSE;
}

BOOL WorkSpace::GetTriggerText(std::wstring* text) {
    Generation g = chart_->Control().GenerateText();
    // The text is handed over even when generation failed, so callers must look at the return
    // value. A null pointer asks for the check and its error line alone.
    if (text) *text = g.text;
    ShowError(g.error);
    return g.ok ? TRUE : FALSE;
}

}  // namespace flowchart
