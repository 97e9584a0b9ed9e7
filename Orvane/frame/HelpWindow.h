// The help window: the program's help document (HTML, "Languages/<language>/Orvane.html" in
// the program's folder) shown in a window of its own beside the main window, which it does
// not block.  Links inside the document move through it; links to other places and the
// button "在浏览器中打开" hand the page to the desktop.
#pragma once

#include <QWidget>
#include <filesystem>

class QTextBrowser;
class QToolButton;

namespace Orvane3 {

class CHelpWindow final : public QWidget {
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);
    // Shows the document from its beginning; false when it cannot be read.
    bool Open(const std::filesystem::path& file);
    QTextBrowser* browser() const { return browser_; }
    const std::filesystem::path& file() const { return file_; }

private:
    QTextBrowser* browser_;
    QToolButton* back_;
    QToolButton* forward_;
    std::filesystem::path file_;
};

}  // namespace Orvane3
