/*
 * Wraps a QTextBrowser and decides itself where each clicked link goes. Open stores the document's
 * path in file_, and the link handler, the home button and the browser button read it at the
 * moment of the click, so Open has to succeed before they are of use.
 */
#include "Orvane/frame/HelpWindow.h"

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Orvane3 {

// Qt::Window makes this a separate top-level window even with a parent, which still owns it.
CHelpWindow::CHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("帮助 - Orvane"));
    resize(820, 640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    auto* row = new QHBoxLayout();
    // Buttons join the row in the order of the calls; the one made after the stretch ends up at
    // the right edge.
    auto button = [&](const QString& name, const QString& caption) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        row->addWidget(b);
        return b;
    };
    QToolButton* home = button(QStringLiteral("HelpHome"), QStringLiteral("目录"));
    back_ = button(QStringLiteral("HelpBack"), QStringLiteral("后退"));
    forward_ = button(QStringLiteral("HelpForward"), QStringLiteral("前进"));
    row->addStretch(1);
    QToolButton* external = button(QStringLiteral("HelpInBrowser"), QStringLiteral("在浏览器中打开"));
    column->addLayout(row);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    // Only the document's own pages are shown here; anything else is the desktop's to open.
    browser_->setOpenExternalLinks(false);
    // The browser still emits anchorClicked but no longer navigates by itself, leaving the choice
    // to the handler below.
    browser_->setOpenLinks(false);
    column->addWidget(browser_, 1);
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const QUrl page = QUrl::fromLocalFile(QString::fromStdString(file_.string()));
        const QUrl target = page.resolved(url);
        // A link to "#contents" resolves to the document plus a fragment and equals the page once
        // the fragment is dropped, so it stays here; a link to "other.html" differs and goes to
        // the desktop.
        if (target.adjusted(QUrl::RemoveFragment) == page) {
            browser_->setSource(target);
            return;
        }
        QDesktopServices::openUrl(target);
    });
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QWidget::setEnabled);
    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(home, &QToolButton::clicked, this, [this] {
        browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(file_.string())));
        browser_->scrollToAnchor(QStringLiteral("contents"));
    });
    connect(external, &QToolButton::clicked, this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file_.string())));
    });
}

bool CHelpWindow::Open(const std::filesystem::path& file) {
    // setSource reports no failure, so the file is opened once beforehand. If that fails, file_
    // and the page on display remain as they were.
    QFile probe(QString::fromStdString(file.string()));
    if (!probe.open(QIODevice::ReadOnly)) return false;
    probe.close();
    file_ = file;
    browser_->clearHistory();
    browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())),
                        QTextDocument::HtmlResource);
    // A readable file that yields an empty document also counts as a failure, and ShowHelp then
    // reports it.
    return !browser_->document()->isEmpty();
}

}  // namespace Orvane3
