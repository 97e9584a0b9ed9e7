// The XML tool bar as Qt widgets: one row of wrapping controls per child of the TOOLBAR
// text's root, 24 pixels per line.  See common/IOVToolBar.h.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "common/IOVToolBar.h"
#include "common/xml/XMLDocument.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;

namespace Orvane3 {

// Control kinds as the tool bar records them per NAME (4 is not used; spacers have none).
enum ToolBarKind : int32_t {
    TB_EDIT = 0,
    TB_BUTTON = 1,
    TB_COMBOBOX = 2,
    TB_CHECK = 3,
    TB_SLIDER = 5,
    TB_PROGRESS = 6,
};

class COVListToolBar final : public IOVToolBar {
public:
    // The row height.
    static constexpr int kRowHeight = 24;
    static constexpr int kHorizontalGap = 2;
    static constexpr int kVerticalGap = 1;

    explicit COVListToolBar(QWidget* host);

    void Destroy() override;
    void Create(const wchar_t* toolbar, HBITMAP* bitmap, int32_t pictureWidth,
                int32_t pictureHeight, IOVToolBarCallBack* sink) override;
    int32_t SetCtrlValue(const wchar_t* name, const wchar_t* attribute,
                         const wchar_t* value) override;
    int32_t GetCtrlValue(const wchar_t* name, const wchar_t* attribute,
                         std::wstring* value) override;
    void Layout(const QRect& rect, QSize* size) override;
    HWND GetHwnd() override { return window_; }

    // The control number of a named control (1000 plus the low 32 bits of its element's node
    // id in the TOOLBAR text), -1 when there is none.
    int64_t ControlNumber(const std::wstring& name) const;
    int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }

private:
    struct Control {
        int32_t kind = -1;
        int64_t number = 0;
        std::wstring message;
        bool editable = false;
        QWidget* box = nullptr;  // the element named NAME
        QLineEdit* edit = nullptr;
        QComboBox* combo = nullptr;
        QAbstractButton* button = nullptr;
        QSlider* slider = nullptr;
        QProgressBar* progress = nullptr;
        QLabel* valueLabel = nullptr;  // a slider's value, named NUMBER_label
    };

    ~COVListToolBar() = default;
    QWidget* MakeControl(xmlNode* node, XmlNodeId id, QWidget* row);
    void ShowPicture(QAbstractButton* button, int32_t logo) const;
    void Report(const std::wstring& message, const QString& value);
    void AskHostLayout();

    QWidget* host_;
    QPointer<QWidget> window_;
    CXMLDocument config_{L"TOOLBAR"};
    CXMLDocument state_{L"TOOLBAR"};
    std::vector<std::vector<QWidget*>> rows_;
    std::map<std::wstring, Control> controls_;
    HBITMAP* bitmap_ = nullptr;
    int32_t pictureWidth_ = 0, pictureHeight_ = 0;
    IOVToolBarCallBack* sink_ = nullptr;
    bool updating_ = false;
};

}  // namespace Orvane3
