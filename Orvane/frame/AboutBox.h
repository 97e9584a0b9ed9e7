// The about box (command 57664): the product, the version of this build and the project's own
// contact lines, with a mail link (control 1000) and a link to the project's pages (1001).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

namespace Orvane3 {

// What the about box shows.  The addresses are configuration of the build (ORVANE_SUPPORT_MAIL
// and ORVANE_WEB_SITE when it is configured); without a web site the second link opens the
// help document that ships with the program.
struct AboutText {
    QString product;
    QString version;
    QString lines[2];
    QString mail;     // empty: no mail link
    QString webSite;  // empty: the link opens the help
};
AboutText ThisBuildsAboutText();

class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    // `openHelp` serves the second link when the build names no web site.
    CAboutDlg(const AboutText& text, std::function<void()> openHelp, QWidget* parent = nullptr);

private:
    void OnLink(const QString& link);
    std::function<void()> openHelp_;
};

}  // namespace Orvane3
