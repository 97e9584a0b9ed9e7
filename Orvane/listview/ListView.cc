// The list view plug-in: a tool bar of choices above a table, configured and filled through
// IPallixManager (answered to "IOVListManager").  It serves the module version list and the
// hardware list until the list-control library takes its place.
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>

#include "common/IPallix.h"
#include "common/IView.h"
#include "common/QtText.h"
#include "common/XMLDocument.h"
#include "common/XmlDom.h"
#include "platform/guid.h"

// C linkage gives CreateView an unmangled name to look up in the library, and default visibility
// keeps it exported when the build hides symbols.
#define LISTVIEW_EXPORT extern "C" __attribute__((visibility("default")))

namespace Orvane3 {

namespace {

constexpr const wchar_t* kGuid = L"{4517fc0e-2862-4150-8193-99a9d2e463e2}";

std::wstring Attribute(const xmlNode* node, std::wstring_view name) {
    std::wstring text;
    GetAttributeText(node, name, text);
    return text;
}

// Row r of table_ has its id in ids_[r], and the methods that add or remove rows change both
// together; lookups by id rely on this. Create must run before rows or controls are used, and
// Release ends the object.
class CListView final : public IView, public IPallixManager {
public:
    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        if (code == VIEW_EVENT_QUERY_INTERFACE) {
            // wparam is the address of the name pointer, and lparam the address of the pointer to
            // fill. The cast to IPallixManager matters: the class has two bases, and a plain this
            // stored as void* would not point at that one.
            const wchar_t* name = *reinterpret_cast<const wchar_t**>(wparam);
            if (name != nullptr && std::wstring_view(name) == kListManagerInterface) {
                *reinterpret_cast<void**>(lparam) = static_cast<IPallixManager*>(this);
                return 1;
            }
            return kEventNotHandled;
        }
        if (code == VIEW_EVENT_ACTIVATE) {
            NotifyActive();
            return 0;
        }
        return kEventNotHandled;
    }
    void Release() override {
        // The window goes first because it keeps a raw pointer to this object. If its parent has
        // already destroyed it, the QPointer is null and the delete does nothing.
        delete window_.data();
        delete this;
    }
    BOOL GetInfo(ViewInfo* info) override {
        *info = ViewInfo{};
        platform::ParseGuid(kGuid, info->guid);
        info->name = L"Mossel";
        return TRUE;
    }
    HWND Create(HWND parent) override {
        window_ = new Window(this, parent);
        auto* column = new QVBoxLayout(window_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        toolBar_ = new QHBoxLayout();
        column->addLayout(toolBar_);
        table_ = new QTableWidget(window_);
        table_->setObjectName(QStringLiteral("ListTable"));
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_->setSelectionBehavior(QAbstractItemView::SelectRows);
        table_->verticalHeader()->hide();
        table_->horizontalHeader()->setStretchLastSection(true);
        column->addWidget(table_, 1);
        return window_;
    }
    HWND GetHwnd() override { return window_; }

    // IPallixManager.
    void SetCallBack(IPallixCallBack* callback) override { callback_ = callback; }
    BOOL Init(const wchar_t* config, HBITMAP*) override {
        if (config == nullptr || *config == 0 || table_ == nullptr) return FALSE;
        CXMLDocument doc(L"LCINFO");
        // The text is checked before anything is cleared, so one refused here leaves the earlier
        // tool bar, columns and rows in place.
        if (!doc.LoadXml(config)) return FALSE;
        ClearToolBar();
        columns_.clear();
        CXMLDOMDocumentHelpPtr dom;
        dom.LoadXmlTextToDocument(config);
        for (xmlNode* ctrl : dom.SelectNodes(L"//TOOLBARCTRL")) AddControl(ctrl);
        toolBar_->addStretch(1);
        QStringList titles;
        for (xmlNode* node : dom.SelectNodes(L"//COLUMNS/COLUMNNODE")) {
            columns_.push_back(Attribute(node, L"NAME"));
            titles << Q(Attribute(node, L"TITLE"));
        }
        table_->setColumnCount(static_cast<int>(columns_.size()));
        table_->setHorizontalHeaderLabels(titles);
        int index = 0;
        // Widths need a second pass, since a column can be sized only after setColumnCount has
        // made it. A missing or non-numeric WIDTH converts to 0 and leaves the width alone, but
        // index still advances to stay in step.
        for (xmlNode* node : dom.SelectNodes(L"//COLUMNS/COLUMNNODE")) {
            const int width = Q(Attribute(node, L"WIDTH")).toInt();
            if (width > 0) table_->setColumnWidth(index, width);
            ++index;
        }
        DeleteAllItems();
        return TRUE;
    }
    BOOL SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                         const wchar_t* value) override {
        auto it = controls_.find(control != nullptr ? control : L"");
        if (it == controls_.end() || attribute == nullptr) return FALSE;
        QComboBox* combo = it->second.combo;
        QToolButton* button = it->second.button;
        const QString text = Q(value != nullptr ? value : L"");
        const std::wstring_view attr = attribute;
        // While this is set, the report lambda of AddControl drops signals, so the host does not
        // get its own change back as a command.
        updating_ = true;
        if (attr == L"OPTION" && combo != nullptr) {
            combo->clear();
            // "A;B" gives two choices. An empty text is kept from split, which would return one
            // empty entry.
            if (!text.isEmpty()) combo->addItems(text.split(QLatin1Char(';')));
        } else if (attr == L"VALUE" && combo != nullptr) {
            // findText gives -1 for a text that is not among the choices, and that clears the
            // selection, so set OPTION before VALUE.
            combo->setCurrentIndex(combo->findText(text));
        } else if (attr == L"ENABLE") {
            // Only "0" disables; an empty or null value enables.
            it->second.Widget()->setEnabled(text != QStringLiteral("0"));
        } else if (attr == L"CAPTION") {
            if (button != nullptr) button->setText(text);
            if (it->second.label != nullptr) it->second.label->setText(text);
        }
        updating_ = false;
        return TRUE;
    }
    BOOL GetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                         std::wstring* value) override {
        auto it = controls_.find(control != nullptr ? control : L"");
        if (it != controls_.end() && it->second.combo != nullptr && value != nullptr &&
            attribute != nullptr && std::wstring_view(attribute) == L"VALUE") {
            *value = it->second.combo->currentText().toStdWString();
        }
        return FALSE;
    }
    BOOL GetItemXml(std::wstring* text, int32_t item, const wchar_t* column) override {
        if (text == nullptr) return FALSE;
        for (int row = 0; row < table_->rowCount(); ++row) {
            if (ids_[static_cast<size_t>(row)] != item) continue;
            const std::wstring name = column != nullptr ? column : L"";
            for (size_t c = 0; c < columns_.size(); ++c) {
                if (columns_[c] != name) continue;
                // AddItems creates cells only for the fields it finds in the text, so this can be
                // null; the answer then has an empty VALUE.
                const QTableWidgetItem* cell = table_->item(row, static_cast<int>(c));
                *text = L"<LISTFIELD COLUMNNAME=\"" + EscapeXmlText(name) + L"\" VALUE=\"" +
                        EscapeXmlText(cell != nullptr ? cell->text().toStdWString() : L"") +
                        L"\"/>";
                return TRUE;
            }
        }
        return FALSE;
    }
    BOOL AddItems(const wchar_t* rows) override {
        if (rows == nullptr || *rows == 0) return FALSE;
        CXMLDOMDocumentHelpPtr dom;
        if (!dom.LoadXmlTextToDocument(rows)) return FALSE;
        xmlNode* root = dom.GetDocumentElement();
        std::vector<xmlNode*> items = dom.SelectNodes(L"/*/LISTITEM");
        // The text may also be a single row: with no LISTITEM below the root, the root itself is
        // read as the row.
        if (items.empty()) items.push_back(root);
        for (xmlNode* item : items) {
            // The old row count is the index of the new row: with 3 rows present it is row 3, and
            // push_back puts its id at ids_[3].
            const int row = table_->rowCount();
            table_->insertRow(row);
            ids_.push_back(Q(Attribute(item, L"ITEMID")).toInt());
            for (xmlNode* f = item->children; f; f = f->next) {
                // Skips nodes such as the white space between fields, which libxml2 can keep as
                // text nodes.
                if (f->type != XML_ELEMENT_NODE) continue;
                const std::wstring column = Attribute(f, L"COLUMNNAME");
                for (size_t c = 0; c < columns_.size(); ++c) {
                    if (columns_[c] == column) {
                        // The table takes ownership and deletes the item it replaces, so for a
                        // repeated COLUMNNAME the last field counts. A field whose column Init did
                        // not list is ignored.
                        table_->setItem(row, static_cast<int>(c),
                                        new QTableWidgetItem(Q(Attribute(f, L"VALUE"))));
                    }
                }
            }
        }
        return TRUE;
    }
    BOOL UpdateItem(const wchar_t*, int32_t, const wchar_t*) override { return FALSE; }
    BOOL DeleteItem(int32_t item) override {
        for (size_t row = 0; row < ids_.size(); ++row) {
            if (ids_[row] != item) continue;
            // The same index is removed from both: ids 5, 7, 9 without 7 become 5, 9, and 9 is now
            // row 1 in each. Only the first row with the id goes.
            table_->removeRow(static_cast<int>(row));
            ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(row));
            return TRUE;
        }
        return FALSE;
    }
    void DeleteAllItems() override {
        // Dropping the rows keeps the columns and their headers. The null check allows a call
        // before Create.
        if (table_ != nullptr) table_->setRowCount(0);
        ids_.clear();
    }
    void GetSelectedItems(std::vector<int32_t>* items) override {
        if (items == nullptr) return;
        for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
            items->push_back(ids_[static_cast<size_t>(index.row())]);
        }
    }
    int32_t GetItemCount() override { return table_ != nullptr ? table_->rowCount() : 0; }
    int32_t GetColumnCount() override { return static_cast<int32_t>(columns_.size()); }
    std::wstring PopupMenu(const wchar_t*) override { return {}; }
    BOOL Invoke(const wchar_t* command, int32_t item, int32_t) override {
        // Other commands, and null, are answered TRUE without effect; FALSE means that no row has
        // the id.
        if (command == nullptr || std::wstring_view(command) != L"INVOKE_SELECT_ITEM") return TRUE;
        for (size_t row = 0; row < ids_.size(); ++row) {
            if (ids_[row] == item) {
                table_->selectRow(static_cast<int>(row));
                return TRUE;
            }
        }
        return FALSE;
    }

    void NotifyActive() {
        if (callback_ != nullptr) callback_->OnInvoke(L"INVOKE_NOTIFY_ACTIVE_VIEW", 0, 0);
    }

private:
    // The view window tells the list's owner when it is first shown as well as when it
    // becomes the active view.
    class Window final : public QWidget {
    public:
        Window(CListView* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

    protected:
        void showEvent(QShowEvent* event) override {
            QWidget::showEvent(event);
            // Each show event reports, so the owner can be told more than once.
            owner_->NotifyActive();
        }

    private:
        CListView* owner_;
    };

    // A choice with its caption before it, or a button.
    struct Control {
        QLabel* label = nullptr;
        QComboBox* combo = nullptr;
        QToolButton* button = nullptr;
        // AddControl sets either the combo with its label or the button, so this returns the one
        // that exists.
        QWidget* Widget() const { return combo != nullptr ? static_cast<QWidget*>(combo) : button; }
    };

    void ClearToolBar() {
        // Taking items out of the layout would leave their widgets in the window, so the widgets
        // are deleted first, and Qt removes a deleted widget from its layout. The loop at the end
        // then takes what remains, such as the stretch added by Init.
        for (auto& [name, control] : controls_) {
            delete control.label;
            delete control.combo;
            delete control.button;
        }
        controls_.clear();
        while (QLayoutItem* item = toolBar_->takeAt(0)) delete item;
    }
    void AddControl(const xmlNode* node) {
        Control control;
        const std::wstring message = Attribute(node, L"MSG");
        // The message is captured by value because the connection outlives this call. With window_
        // as context the connections end with the window, which Release deletes before this
        // object.
        auto report = [this, message](const QString& value) {
            if (!updating_ && callback_ != nullptr) {
                callback_->OnToolBarCommand(message.c_str(), value.toStdWString().c_str());
            }
        };
        if (Attribute(node, L"TYPE") == L"BUTTON") {
            control.button = new QToolButton(window_);
            control.button->setText(Q(Attribute(node, L"CAPTION")));
            QObject::connect(control.button, &QToolButton::clicked, window_,
                             [report] { report(QString()); });
        } else {
            control.label = new QLabel(Q(Attribute(node, L"CAPTION")), window_);
            control.combo = new QComboBox(window_);
            QObject::connect(control.combo, &QComboBox::textActivated, window_, report);
            toolBar_->addWidget(control.label);
        }
        QWidget* widget = control.Widget();
        widget->setObjectName(Q(Attribute(node, L"NAME")));
        widget->setEnabled(Attribute(node, L"ENABLE") != L"0");
        const int width = Q(Attribute(node, L"WIDTH")).toInt();
        if (width > 0) widget->setMinimumWidth(width);
        widget->setToolTip(Q(Attribute(node, L"TIP")));
        toolBar_->addWidget(widget);
        controls_[Attribute(node, L"NAME")] = control;
    }

    QPointer<QWidget> window_;
    QHBoxLayout* toolBar_ = nullptr;
    QTableWidget* table_ = nullptr;
    IPallixCallBack* callback_ = nullptr;
    std::vector<std::wstring> columns_;
    std::vector<int32_t> ids_;
    std::map<std::wstring, Control> controls_;
    bool updating_ = false;
};

}  // namespace

}  // namespace Orvane3

// The caller must end the object with Release rather than delete. It has no window until Create is
// called.
LISTVIEW_EXPORT Orvane3::IView* CreateView() {
    return new Orvane3::CListView();
}
