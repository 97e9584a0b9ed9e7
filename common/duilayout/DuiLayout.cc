// Qt widgets from a DuiLib layout (DuiLayout.h).
#include "common/duilayout/DuiLayout.h"

#include <libxml/parser.h>

#include <QEvent>
#include <QPainterPath>
#include <fstream>
#include <sstream>

#include "common/duilayout/DuiControls.h"
#include "common/duilayout/DuiValues.h"
#include "platform/folders.h"

namespace duilayout {

namespace {

// Build starts the top elements at depth 1 and each step down adds one, so depth 64 is still built
// and 65 is dropped with what it contains. This also bounds the nesting of a file that includes
// itself.
constexpr int kMaxDepth = 64;         // nesting of a layout, Includes and child layouts
constexpr int kMaxIncludeCount = 64;  // copies of one Include
// 4 MiB (4,194,304 bytes), small enough for the casts of a file's size to int.
constexpr size_t kMaxLayoutFile = 4u << 20;

QString Text(const xmlChar* text) {
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

// xmlGetProp hands over a copy that must be freed here. A missing attribute gives a null QString,
// which callers testing isEmpty() treat like an empty one.
QString Attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    const QString text = value ? Text(value) : QString();
    xmlFree(value);
    return text;
}

bool Is(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The root control fills the window it is built into.
class HostFilter final : public QObject {
public:
    // The host owns the filter as its QObject parent, so nobody else deletes it. The root gets its
    // size at once because the host may already have its final size and send no further Resize.
    HostFilter(QWidget* host, QWidget* root) : QObject(host), host_(host), root_(root) {
        host->installEventFilter(this);
        root->setGeometry(host->rect());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == host_ && event->type() == QEvent::Resize && root_)
            root_->setGeometry(host_->rect());
        // False passes the event on, so the host still handles its own resize.
        return false;
    }

private:
    QWidget* host_;
    QPointer<QWidget> root_;
};

// Parses a layout file's text into a document (no DTD, no entities, no network).
xmlDoc* ParseLayout(const std::string& text) {
    // Gives null for text that is not well-formed XML. The caller owns the document and must
    // release it with xmlFreeDoc.
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

}  // namespace

DuiLayout::DuiLayout() : folder_(platform::ProgramDir()) {}

DuiLayout::~DuiLayout() = default;

// Without alpha the picture is converted to RGB32, which has no transparency. A picture added here
// comes before a file of the same name, since Image() looks in images_ first.
void DuiLayout::AddImage(const QString& name, const QImage& image, bool alpha) {
    images_[name] = alpha ? image : image.convertToFormat(QImage::Format_RGB32);
}

// The masked pictures that ReadResources keeps in files_ go too.
void DuiLayout::ClearImages() {
    images_.clear();
    files_.clear();
}

// Serves layouts and pictures alike. A name that fails the checks leaves *text untouched.
bool DuiLayout::LoadLayoutFile(const QString& file, std::string* text) const {
    // Only files below the resource folder: a layout cannot reach elsewhere.
    namespace fs = std::filesystem;
    if (file.isEmpty() || folder_.empty()) return false;
    std::wstring name = file.toStdWString();
    for (wchar_t& c : name)
        if (c == L'\\') c = L'/';
    // Normalising first exposes a climb hidden inside the name: "a/../../b.xml" becomes "../b.xml"
    // and is refused, while "a/../b.xml" becomes "b.xml" and passes.
    const fs::path relative = fs::path(name).lexically_normal();
    if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") return false;
    std::error_code ec;
    // Both paths are resolved through symbolic links, so a link inside the folder that leads out
    // of it fails the comparison below.
    const fs::path root = fs::weakly_canonical(folder_, ec);
    const fs::path target = fs::weakly_canonical(folder_ / relative, ec);
    if (ec) return false;
    // The paths are compared component by component, not as strings: with root /app/res, the
    // target /app/res/a.xml uses up the whole root and passes, but /app/res2/a.xml stops at
    // "res2".
    const auto mismatch = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    if (mismatch.first != root.end() || !fs::is_regular_file(target, ec)) return false;
    if (fs::file_size(target, ec) > kMaxLayoutFile || ec) return false;
    std::ifstream in(target, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *text = bytes.str();
    // Copying through the buffer does not change the state of the stream itself, so a failed open
    // shows here as false. An empty file gives empty text and true.
    return in.good() || in.eof();
}

// Looks in the added pictures, then in the file cache, then on disk.
QImage DuiLayout::Image(const QString& name) const {
    auto it = images_.find(name);
    if (it != images_.end()) return *it;
    auto cached = files_.find(name);
    if (cached != files_.end()) return *cached;
    std::string bytes;
    QImage image;
    if (LoadLayoutFile(name, &bytes))
        image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                           static_cast<int>(bytes.size()));
    // A failed load is stored as a null image too, so a missing picture is not read again at each
    // request; ClearImages makes it try afresh.
    files_[name] = image;
    return image;
}

// An index without a font, such as the -1 a control starts with, gives the default font.
QFont DuiLayout::Font(int index) const {
    auto it = fonts_.find(index);
    return it != fonts_.end() ? it->second : defaultFont_;
}

bool DuiLayout::HasFont(int index) const {
    return fonts_.count(index) != 0;
}

// With duplicate names, as from an Include with a count of 3, the control registered last is the
// one found.
void DuiLayout::Register(const QString& name, DuiControl* control) {
    if (!name.isEmpty()) named_[name] = control;
}

// Searches the whole host, so the members may stand in different containers, and the asking
// control is among them. The comparison is case-sensitive, and an empty group matches options that
// have no group.
std::vector<DuiControl*> DuiLayout::Group(const QString& group) const {
    std::vector<DuiControl*> members;
    if (!host_) return members;
    // (The controls have no meta-object of their own: found as widgets, then cast.)
    for (QWidget* w : host_->findChildren<QWidget*>()) {
        auto* c = dynamic_cast<DuiControl*>(w);
        if (c == nullptr) continue;
        if ((Is(c->kind(), "Option") || Is(c->kind(), "CheckBox")) &&
            c->property("duiGroup").toString() == group)
            members.push_back(c);
    }
    return members;
}

// Silent while Build runs, so applying attributes does not reach the notifier before the layout is
// complete. The receiver gets the object name, which is empty for an unnamed control.
void DuiLayout::Notify(const DuiControl* control, const QString& type) const {
    if (building_ || !notifier_ || control == nullptr) return;
    notifier_(control->objectName(), type);
}

QWidget* DuiLayout::Find(const QString& name) const {
    auto it = named_.find(name);
    return it != named_.end() ? it->second.data() : nullptr;
}

// True means that the control was found, not that it knows the attribute.
bool DuiLayout::SetAttribute(const QString& control, const QString& attribute,
                             const QString& value) {
    auto it = named_.find(control);
    if (it == named_.end() || !it->second) return false;
    DuiControl* target = it->second;
    // Group() reads this property, so it has to change along with the attribute, just as in
    // BuildElement.
    if (Is(attribute, "group")) target->setProperty("duiGroup", value);
    target->Apply(attribute, value);
    target->update();
    return true;
}

QRegion DuiLayout::WindowRegion(const QSize& size) const {
    if (roundCorner_.width() <= 0 || roundCorner_.height() <= 0 || size.isEmpty()) return QRegion();
    // The rounded rectangle of the whole client, one pixel wider and higher as DuiLib makes it.
    QPainterPath path;
    // roundCorner_ holds the full width and height of the corner ellipse, and Qt wants radii: 10
    // by 10 gives radii of 5. A client of 300 by 200 gives a rectangle of 301 by 201.
    path.addRoundedRect(QRectF(0, 0, size.width() + 1, size.height() + 1),
                        roundCorner_.width() / 2.0, roundCorner_.height() / 2.0);
    return QRegion(path.toFillPolygon().toPolygon());
}

void DuiLayout::Relayout() {
    if (!root_) return;
    // The root takes the host's size first, because the containers below are laid out within it.
    if (host_) root_->setGeometry(host_->rect());
    for (QWidget* w : root_->findChildren<QWidget*>())
        if (auto* c = dynamic_cast<DuiContainer*>(w)) c->Relayout();
    // findChildren does not include the root itself, so it needs its own call.
    if (auto* c = dynamic_cast<DuiContainer*>(root_.data())) c->Relayout();
}

void DuiLayout::WindowShown() {
    if (initSent_ || !root_) return;
    // Set before the notification, so a notifier that calls back in here does not send it twice. A
    // call before Build returns earlier and leaves the flag clear, so a later one still works.
    initSent_ = true;
    auto* root = dynamic_cast<DuiContainer*>(root_.data());
    // The root is the unnamed container made by Build, so the sender is its first child, the
    // layout's own outermost control. The root stands in when it has no children.
    const DuiControl* first =
        root != nullptr && !root->Items().empty() ? root->Items().front().data() : root_.data();
    Notify(first, QStringLiteral("windowinit"));
}

// Reads just the direct children of the root. Main file, Includes and child layouts share the same
// maps, so a later entry replaces an earlier one with the same key. It must run before the file's
// elements are built, as they take their defaults from here.
void DuiLayout::ReadResources(xmlNode* root) {
    int fontPlace = 0;
    for (xmlNode* c = root->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        const QString kind = Text(c->name);
        if (Is(kind, "Font")) {
            QFont font;
            const QString family = Attribute(c, "name");
            if (!family.isEmpty()) font.setFamily(family);
            const int size = Attribute(c, "size").toInt();
            if (size > 0) font.setPixelSize(size);
            font.setBold(ParseBool(Attribute(c, "bold")));
            font.setUnderline(ParseBool(Attribute(c, "underline")));
            font.setItalic(ParseBool(Attribute(c, "italic")));
            const QString id = Attribute(c, "id");
            // Fonts with an id are counted too: no id, id 5, no id gives the indexes 0, 5 and 2.
            // The count restarts for each file read, so the first Font without an id in an Include
            // replaces font 0.
            const int index = id.isEmpty() ? fontPlace : id.toInt();
            fonts_[index] = font;
            ++fontPlace;
            if (ParseBool(Attribute(c, "default"))) defaultFont_ = font;
        } else if (Is(kind, "Image")) {
            const QString name = Attribute(c, "name");
            QImage image = Image(name);
            const QColor mask = ParseColor(Attribute(c, "mask"));
            if (!image.isNull() && mask.isValid()) {
                // ARGB32 gives one QRgb per pixel, which the loop relies on, and an alpha channel
                // to clear. Alpha is ignored in the match: with a magenta mask, 0xFFFF00FF matches
                // on 0xFF00FF and becomes 0, fully transparent.
                image = image.convertToFormat(QImage::Format_ARGB32);
                for (int y = 0; y < image.height(); ++y) {
                    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                    for (int x = 0; x < image.width(); ++x)
                        if ((line[x] & 0xFFFFFF) == (mask.rgb() & 0xFFFFFF)) line[x] = 0;
                }
                // Replaces the plain copy that Image() has just cached, so later lookups get the
                // masked one.
                files_[name] = image;
            }
        } else if (Is(kind, "Default")) {
            // The key is in lower case because BuildElement looks up the lower-case element name.
            // A second Default for the same class replaces the whole list.
            defaults_[Attribute(c, "name").toLower()] = ParseAttributeList(Attribute(c, "value"));
        }
    }
}

void DuiLayout::ReadWindow(xmlNode* root) {
    // Other root elements leave the window settings as they are. Includes and child layouts do not
    // come through here, so their Window attributes have no effect.
    if (!Is(Text(root->name), "Window")) return;
    for (xmlAttr* a = root->properties; a; a = a->next) {
        xmlChar* raw = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
        const QString name = Text(a->name);
        const QString value = raw ? Text(raw) : QString();
        xmlFree(raw);
        if (Is(name, "size"))
            windowSize_ = ParseSize(value);
        else if (Is(name, "roundcorner"))
            roundCorner_ = ParseSize(value);
        else if (Is(name, "mininfo"))
            minSize_ = ParseSize(value);
        else if (Is(name, "maxinfo"))
            maxSize_ = ParseSize(value);
        else if (Is(name, "defaultfontcolor"))
            defaultTextColor_ = ParseColor(value);
        else if (Is(name, "disabledfontcolor"))
            disabledTextColor_ = ParseColor(value);
        else if (Is(name, "linkfontcolor"))
            linkColor_ = ParseColor(value);
        else if (Is(name, "linkhoverfontcolor"))
            linkHoverColor_ = ParseColor(value);
        else if (Is(name, "selectedcolor"))
            selectedColor_ = ParseColor(value);
        // caption, sizebox, showdirty, alpha and bktrans belong to a top-level window; the
        // layout view is a child of its holder.
    }
}

// Returns the control, or for an Include the first one it built; null means that nothing was
// built. Attributes are applied before the control is placed, and it is placed before its
// children, which need to find their list through it.
QWidget* DuiLayout::BuildElement(xmlNode* element, DuiControl* parent, int depth) {
    if (depth > kMaxDepth) return nullptr;
    const QString kind = Text(element->name);
    if (Is(kind, "Font") || Is(kind, "Image") || Is(kind, "Default")) return nullptr;
    auto* container = dynamic_cast<DuiContainer*>(parent);
    if (Is(kind, "Include")) {
        // The controls of another layout file, as often as asked.
        std::string text;
        if (!LoadLayoutFile(Attribute(element, "source"), &text)) return nullptr;
        xmlDoc* doc = ParseLayout(text);
        if (doc == nullptr) return nullptr;
        xmlNode* root = xmlDocGetRootElement(doc);
        // No count means 1; 0, a negative number or text that is no number means no copies, and
        // 200 is cut to 64.
        const int count = std::clamp(
            Attribute(element, "count").isEmpty() ? 1 : Attribute(element, "count").toInt(), 0,
            kMaxIncludeCount);
        QWidget* first = nullptr;
        if (root != nullptr) {
            ReadResources(root);
            for (int i = 0; i < count; ++i) {
                for (xmlNode* c = root->children; c; c = c->next) {
                    if (c->type != XML_ELEMENT_NODE) continue;
                    // The file's root element is skipped and its children go to the Include's own
                    // parent, as siblings of the elements around it.
                    QWidget* built = BuildElement(c, parent, depth + 1);
                    if (first == nullptr) first = built;
                }
            }
        }
        xmlFreeDoc(doc);
        return first;
    }

    DuiControl* control = CreateControl(this, kind, parent);
    // The class's defaults first, then the element's own attributes.
    auto defaults = defaults_.find(kind.toLower());
    if (defaults != defaults_.end()) {
        for (const auto& [name, value] : defaults->second) {
            if (Is(name, "group")) control->setProperty("duiGroup", value);
            control->Apply(name, value);
        }
    }
    for (xmlAttr* a = element->properties; a; a = a->next) {
        xmlChar* raw = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
        const QString name = Text(a->name);
        const QString value = raw ? Text(raw) : QString();
        xmlFree(raw);
        if (Is(name, "group")) control->setProperty("duiGroup", value);
        control->Apply(name, value);
    }

    // Where it stands: a row or header of a list, a page or child of a container.
    DuiControl* list = parent != nullptr && IsListLike(parent) ? parent : nullptr;
    DuiControl* listOwner = list;
    DuiControl* parentElement = nullptr;
    if (list == nullptr && parent != nullptr) {
        // Below a row (a tree's nodes) or a header: the list they belong to.
        if (QVariant owner = parent->property("duiList"); owner.isValid()) {
            // The cast holds because duiList is set below from a DuiControl. For a node B inside a
            // node A of a tree, A has no parent element, while B gets the tree as its list and A
            // as its parent element.
            listOwner = static_cast<DuiControl*>(owner.value<QObject*>());
            parentElement = parent;
        }
    }
    // Other controls inside a row, such as a label, fail this test and are added to the row itself
    // if it is a container.
    const bool asRow = listOwner != nullptr && (IsListElement(kind) || Is(kind, "ListHeaderItem") ||
                                                Is(kind, "ListHeader"));
    if (asRow) {
        // A ListHeader is marked as well, though it is not added as a row, so that the header
        // items below it find their list.
        control->setProperty("duiList", QVariant::fromValue<QObject*>(listOwner));
        if (!Is(kind, "ListHeader")) AddListElement(listOwner, control, parentElement);
    } else if (container != nullptr) {
        container->Add(control);
    }

    // The children: a child layout's file, or the elements below.
    if (Is(kind, "ChildLayout")) {
        // A file that cannot be read or parsed leaves the control in place but empty. Elements
        // written inside the ChildLayout itself are not built.
        std::string text;
        if (LoadLayoutFile(Attribute(element, "xmlfile"), &text)) {
            if (xmlDoc* doc = ParseLayout(text)) {
                if (xmlNode* root = xmlDocGetRootElement(doc)) {
                    ReadResources(root);
                    for (xmlNode* c = root->children; c; c = c->next)
                        if (c->type == XML_ELEMENT_NODE) BuildElement(c, control, depth + 1);
                }
                xmlFreeDoc(doc);
            }
        }
    } else {
        for (xmlNode* c = element->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) BuildElement(c, control, depth + 1);
    }
    if (auto* built = dynamic_cast<DuiContainer*>(control)) {
        // A tab page chosen before its pages existed.
        if (built->IsTab()) built->SelectPage(built->SelectedPage(), true);
    }
    return control;
}

// False means a null argument or that no element gave a control; in the second case the empty root
// container exists all the same.
bool DuiLayout::Build(xmlNode* root, QWidget* host) {
    if (root == nullptr || host == nullptr) return false;
    // Set before the elements are built, since Group() finds nothing without a host.
    host_ = host;
    building_ = true;
    ReadResources(root);
    ReadWindow(root);
    auto* top =
        new DuiContainer(this, QStringLiteral("Container"), DuiContainer::Mode::Stack, host);
    top->setObjectName(QString());
    root_ = top;
    bool built = false;
    for (xmlNode* c = root->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (BuildElement(c, top, 1) != nullptr) built = true;
    }
    new HostFilter(host, top);
    top->show();
    // Cleared before the layout pass, so notifications from here on reach the notifier.
    building_ = false;
    Relayout();
    return built;
}

}  // namespace duilayout
