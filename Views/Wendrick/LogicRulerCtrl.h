// The time ruler of the waveform frame.  It paints through ICanvas (Paint), so that tests can
// record what is drawn.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "common/canvas/Canvas.h"

namespace Orvane3 {

class CWendrickView;

class CLogicRulerCtrl final : public QWidget {
public:
    explicit CLogicRulerCtrl(CWendrickView* view);
    int64_t position = 0;
    Argb background;
    Argb scale = MakeArgb(255, 255, 255, 255);
    CanvasFont font{L"Verdana", 12, 100};
    // The mouse x in client coordinates (a value ≤ 0 draws no pointer line).
    std::function<int()> mouseX;
    std::wstring GetTickLabel(int64_t index) const;
    void Paint(ICanvas& canvas);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    CWendrickView* view_;
};

}  // namespace Orvane3
