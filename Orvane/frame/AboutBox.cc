/*
 * Builds the about box: its texts, partly from macros the build may set, and the modal dialog that
 * shows them. The constructor lays out the icon, texts, links and button once, and every link
 * label reports its clicks to OnLink. That handler either closes the box and calls the help
 * callback, or hands the address to the desktop.
 */
#include "Orvane/frame/AboutBox.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#ifndef ORVANE_VERSION_TEXT
// This macro and the two below must be string literals, since QStringLiteral takes them at compile
// time.
#define ORVANE_VERSION_TEXT "0"
#endif
#ifndef ORVANE_SUPPORT_MAIL
#define ORVANE_SUPPORT_MAIL ""
#endif
#ifndef ORVANE_WEB_SITE
#define ORVANE_WEB_SITE ""
#endif

namespace Orvane3 {

namespace {

// A private marker, matched whole in OnLink and never passed to the desktop.
constexpr const char* kHelpLink = "orvane-help:";

}  // namespace

AboutText ThisBuildsAboutText() {
    AboutText text;
    text.product = QStringLiteral("Orvane 逻辑分析仪软件");
    text.version = QStringLiteral("版本 %1").arg(QStringLiteral(ORVANE_VERSION_TEXT));
    text.lines[0] = QStringLiteral("由 Orvane 项目编写和维护。");
    text.lines[1] = QStringLiteral("问题与建议请告诉项目的维护者；使用说明见帮助文档。");
    text.mail = QStringLiteral(ORVANE_SUPPORT_MAIL);
    text.webSite = QStringLiteral(ORVANE_WEB_SITE);
    return text;
}

CAboutDlg::CAboutDlg(const AboutText& text, std::function<void()> openHelp, QWidget* parent)
    : QDialog(parent), openHelp_(std::move(openHelp)) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("关于"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    // Made without a parent: the layouts that later take in this one and the text column become
    // their owners.
    auto* head = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    head->addWidget(icon);
    auto* texts = new QVBoxLayout();
    auto* product = new QLabel(text.product, this);
    product->setObjectName(QStringLiteral("AboutProduct"));
    QFont big = product->font();
    big.setBold(true);
    // Scales the style's own size, so 10 points become 13.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    product->setFont(big);
    texts->addWidget(product);
    auto* version = new QLabel(text.version, this);
    version->setObjectName(QStringLiteral("AboutVersion"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(version);
    for (const QString& line : text.lines) {
        auto* label = new QLabel(line, this);
        label->setWordWrap(true);
        texts->addWidget(label);
    }
    // The links: plain text as the build gives it, never markup of its own.
    auto link = [&](int control, const QString& target, const QString& shown) {
        // Both values go into one arg call, which replaces them in a single pass; with chained
        // calls a "%2" inside the target would be taken for the second placeholder.
        auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                     .arg(target.toHtmlEscaped(), shown.toHtmlEscaped()),
                                 this);
        label->setObjectName(QStringLiteral("AboutLink%1").arg(control));
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // QLabel does not open links itself unless told to, so each click arrives here and the
        // help marker can be caught.
        connect(label, &QLabel::linkActivated, this, &CAboutDlg::OnLink);
        texts->addWidget(label);
    };
    // An empty address adds no row at all.
    if (!text.mail.isEmpty())
        link(1000, QStringLiteral("mailto:") + text.mail, QStringLiteral("邮件：") + text.mail);
    if (!text.webSite.isEmpty()) {
        link(1001, text.webSite, QStringLiteral("网站：") + text.webSite);
    } else {
        // Help takes the web site's place and its number, so AboutLink1001 exists in both cases,
        // with a different target.
        link(1001, QString::fromLatin1(kHelpLink), QStringLiteral("帮助文档"));
    }
    head->addLayout(texts, 1);
    column->addLayout(head);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(buttons);
    setMinimumWidth(360);
}

// Any link but the help marker goes to the desktop and leaves the box open.
void CAboutDlg::OnLink(const QString& link) {
    if (link == QString::fromLatin1(kHelpLink)) {
        // The box goes first: while it is in front the help window would take no input.
        accept();
        // The callback may be empty; the help link then just closes the box.
        if (openHelp_) openHelp_();
        return;
    }
    QDesktopServices::openUrl(QUrl(link));
}

}  // namespace Orvane3
