// The mark bar of the waveform frame: the marks' labels above (or below) the waveform.  It
// paints through ICanvas (Paint), so that tests can record what is drawn.
#pragma once

#include <QWidget>
#include <string>

#include "Views/Wendrick/MarkManager.h"
#include "common/canvas/Canvas.h"

namespace Orvane3 {

class CWendrickView;

class CWaveMarkCtrl final : public QWidget {
public:
    explicit CWaveMarkCtrl(CWendrickView* view);
    CMarkManager* marks = nullptr;
    int placement = 2;
    Argb background;
    CanvasFont font{L"Verdana", 11, 100};
    double PositionToPixel(double position) const;
    double PixelToPosition(double x) const;
    // The label rectangle of a name at column x (bottom placement).
    CanvasRect LabelRect(ICanvas& canvas, int x, const std::wstring& name) const;
    void Paint(ICanvas& canvas);

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    CWendrickView* view_;
};

}  // namespace Orvane3
