// The information panel at the bottom of the trigger management view: the caption of the
// trigger last clicked as a bold title, its picture centred below, its tip as a word-wrapped
// description, on white, scrolling vertically.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <cstdint>
#include <string>

namespace Orvane3 {

// One tree item as the view keeps it.
struct TriggerRecord {
    std::wstring name, caption, tip, img;
    int32_t used = 0;
};

// Where the panel's parts go, from their measured heights (0 for a part that is empty).
struct TriggerPanelLayout {
    int contentHeight = 0;
    int titleTop = 5;
    int pictureTop = 0;  // only used with a picture path
    int descriptionTop = 0;
};
TriggerPanelLayout LayOutTriggerPanel(int titleHeight, bool hasPicturePath, int pictureHeight,
                                      int descriptionHeight);

class CTriggerWnd final : public QAbstractScrollArea {
public:
    static constexpr int kLine = 10;  // pixels per line and per wheel notch

    explicit CTriggerWnd(QWidget* parent);

    // Shows a record (an empty one clears the panel).
    void Show(const TriggerRecord& record);

    const QString& title() const { return title_; }
    const QString& description() const { return description_; }
    int contentHeight() const { return layout_.contentHeight; }
    QSize pictureSize() const { return picture_.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Measure();
    int TextHeight(const QFont& font, const QString& text) const;

    QString title_, description_;
    std::wstring picturePath_;
    QImage picture_;
    int titleHeight_ = 0, descriptionHeight_ = 0;
    TriggerPanelLayout layout_;
    QFont titleFont_, descriptionFont_;
};

}  // namespace Orvane3
