// The file side of the project: new, open, reset, save, save as, the command line, dropped
// files, the last project and the frame's title.
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>
#include <chrono>
#include <system_error>

#include "Orvane/frame/MainFrame.h"
#include "Storage/OVStorage.h"
#include "common/SerializeInfo.h"
#include "common/propgrid/FileDialog.h"
#include "platform/file_replace.h"
#include "platform/prompt.h"
#include "platform/text.h"

namespace Orvane3 {

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kLastProjectFile = L"LastProject.ov";
constexpr const wchar_t* kSaveQuestion = L"是否先保存并关闭当前工程？";
constexpr const wchar_t* kProjectFilter = L"工程文件 (*.ov)|*.ov|All files (*.*)|*.*||";
constexpr DWORD kProjectDialogFlags = 0x1006;  // hide read-only, overwrite prompt, must exist

// The name and the extension of a file: the file name without its last extension, and that
// extension lower-cased (the whole name when it has no dot).
struct FileParts {
    std::wstring name;
    std::wstring extension;
};
FileParts SplitFile(const fs::path& file) {
    const std::wstring fileName = platform::PathToWide(file.filename());
    const size_t dot = fileName.rfind(L'.');
    FileParts parts;
    parts.name = dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
    parts.extension =
        platform::AsciiLower(dot == std::wstring::npos ? fileName : fileName.substr(dot + 1));
    return parts;
}

// The notes of a load as lines of a box: a file of thousands of broken items gives a box
// that still fits on the screen.
constexpr size_t kShownNotes = 20;
std::wstring NoteLines(const std::vector<std::wstring>& notes) {
    std::wstring text;
    for (size_t i = 0; i < notes.size() && i < kShownNotes; ++i) text += L"\n" + notes[i];
    if (notes.size() > kShownNotes)
        text += L"\n… (" + std::to_wstring(notes.size() - kShownNotes) + L" more)";
    return text;
}

// While a project file is written or read, a box shows how far it got and the window goes on
// painting (input waits: the box is modal, and the refresh of the nodes rests).
class FileProgress {
public:
    FileProgress(QWidget* window, QTimer& refresh, const wchar_t* what)
        : refresh_(refresh),
          wasActive_(refresh.isActive()),
          box_(QString::fromWCharArray(what), QString(), 0, 0, window) {
        box_.setWindowModality(Qt::WindowModal);
        box_.setCancelButton(nullptr);
        box_.setMinimumDuration(400);
        box_.setAutoClose(false);
        box_.setAutoReset(false);
        refresh_.stop();
        SetStorageProgress(&FileProgress::Told, this);
    }
    ~FileProgress() {
        SetStorageProgress(nullptr, nullptr);
        if (wasActive_) refresh_.start();
    }
    FileProgress(const FileProgress&) = delete;
    FileProgress& operator=(const FileProgress&) = delete;

private:
    static void Told(void* self, uint64_t done, uint64_t total) {
        static_cast<FileProgress*>(self)->Show(done, total);
    }
    void Show(uint64_t done, uint64_t total) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(50)) return;
        last_ = now;
        // Without a total the bar only says that work goes on.
        box_.setMaximum(total ? 1000 : 0);
        box_.setLabelText(QString::number(static_cast<double>(done) / 1e6, 'f', 1) +
                          QStringLiteral(" MB"));
        box_.setValue(total ? static_cast<int>(std::min<uint64_t>(done, total) * 1000 / total) : 0);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    QTimer& refresh_;
    const bool wasActive_;
    QProgressDialog box_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

void CMainFrame::SetProjectTitle(const fs::path& file) {
    setWindowTitle(
        QString::fromStdWString(file.empty() ? std::wstring(kFrameTitle) : ProjectTitle(file)));
}

std::optional<fs::path> CMainFrame::AskProjectFile(bool save) {
    FileDialogRequest request;
    request.kind = save ? FileDialogRequest::Save : FileDialogRequest::Open;
    request.parent = this;
    request.defaultExt = L"ov";
    request.filter = kProjectFilter;
    request.flags = kProjectDialogFlags;
    const std::optional<std::wstring> chosen = ShowFileDialog(request);
    if (!chosen || chosen->empty()) return std::nullopt;
    return platform::WideToPath(*chosen);
}

bool CMainFrame::WriteProjectFile(const fs::path& file) {
    FileProgress progress(this, refreshTimer_, L"正在保存工程…");
    return project_->SaveToFile(file, nullptr);
}

bool CMainFrame::SaveProject() {
    if (currentPath_.empty()) {
        const std::optional<fs::path> chosen = AskProjectFile(true);
        if (!chosen) return false;
        currentPath_ = *chosen;
        SetProjectTitle(currentPath_);
    }
    if (!WriteProjectFile(currentPath_)) {
        // The file at the current path, if there was one, is left as it was.
        SetProjectTitle({});
        platform::MessageBox(this, L"保存工程失败！", L"错误", MB_ICONERROR | MB_OK);
    }
    return true;
}

void CMainFrame::SaveProjectAs() {
    const std::optional<fs::path> chosen = AskProjectFile(true);
    if (!chosen) return;
    if (!WriteProjectFile(*chosen)) {
        // The project stays with the file it had.
        platform::MessageBox(this, L"保存工程失败！", L"错误", MB_ICONERROR | MB_OK);
        return;
    }
    currentPath_ = *chosen;
    SetProjectTitle(currentPath_);
}

void CMainFrame::NewProject() {
    // A new project takes the place of the present one, as a reset does: the question first;
    // the present project goes only once the user finishes the wizard.
    if (project_->IsModified() && project_->HasUserNodes() && !AskToSaveFirst()) return;
    if (project_->GetRunState() == RUN_RUNNING && !StopProject()) return;
    if (!project_->NewProjectFromWizard()) return;
    lastProjectShown_ = false;
    currentPath_.clear();
    SetProjectTitle({});
}

bool CMainFrame::AskToSaveFirst(bool* declined) {
    const int answer =
        platform::MessageBox(this, kSaveQuestion, L"提示", MB_YESNOCANCEL | MB_ICONWARNING);
    if (declined) *declined = answer == IDNO;
    // A save the user asked for and then cancelled in its dialog keeps the project as it is.
    return answer == IDNO || (answer == IDYES && SaveProject());
}

void CMainFrame::OpenProject() {
    if (!currentPath_.empty() || project_->HasUserNodes()) {
        if (!AskToSaveFirst()) return;
    }
    // The present project stays until a file is chosen, and a project file until it is known
    // to be one.
    const std::optional<fs::path> chosen = AskProjectFile(false);
    if (!chosen) return;
    if (SplitFile(*chosen).extension == L"ov" &&
        !StoragePtr(OpenZipStorage(platform::PathToWide(*chosen).c_str()))) {
        platform::MessageBox(this, L"打开工程失败！", L"错误", MB_ICONERROR | MB_OK);
        return;
    }
    if (project_->GetRunState() == RUN_RUNNING && !StopProject()) return;
    lastProjectShown_ = false;
    currentPath_.clear();
    project_->Reset();
    SetProjectTitle({});
    OpenFileByType(*chosen, QPoint(-1, -1));
}

void CMainFrame::ResetProject() {
    if (project_->IsModified() && project_->HasUserNodes() && !AskToSaveFirst()) return;
    if (project_->GetRunState() == RUN_RUNNING && !StopProject()) return;
    lastProjectShown_ = false;
    currentPath_.clear();
    project_->Reset();
    SetProjectTitle({});
}

bool CMainFrame::OpenProjectFile(const fs::path& file) {
    if (file.empty()) return false;
    // Only an empty project takes a file; a project with user nodes keeps what it has.
    if (project_->GetNextUserNodeId() > kFirstUserNodeId) return false;
    ContainerLoad load;
    {
        FileProgress progress(this, refreshTimer_, L"正在打开工程…");
        load = project_->LoadFromFile(file, nullptr);
    }
    if (load == ContainerLoad::NotOpened) {
        std::error_code ec;
        if (fs::exists(file, ec)) {
            platform::MessageBox(this, L"打开工程失败！", L"错误", MB_ICONERROR | MB_OK);
        }
        return false;
    }
    if (load != ContainerLoad::Loaded) {
        // Whatever came in before the failure goes again, and no file is current, so that a
        // save cannot write the broken project over the file.  The box says why.
        const std::wstring why = NoteLines(project_->LoadNotes());
        project_->Reset();
        currentPath_.clear();
        SetProjectTitle({});
        platform::MessageBox(this, L"打开工程失败！" + why, L"错误", MB_ICONERROR | MB_OK);
        return false;
    }
    currentPath_ = file;
    SetProjectTitle(file);
    keepLastProject_ = false;
    const std::vector<std::wstring> notes = project_->LoadNotes();
    if (!notes.empty()) {
        // The project is open without what the file names but could not be made: say what
        // is missing, so that saving over the file is the user's informed choice.
        const std::wstring text = L"工程的部分内容未能打开：" + NoteLines(notes);
        platform::MessageBox(this, text, L"提示", MB_ICONWARNING | MB_OK);
    }
    return true;
}

void CMainFrame::OpenFileByType(const fs::path& file, QPoint at) {
    const FileParts parts = SplitFile(file);
    if (parts.extension == L"ov") {
        OpenProjectFile(file);
        return;
    }
    const QPoint screen = mapToGlobal(at);
    project_->ImportDataFile(parts.extension, platform::PathToWide(file), parts.name, screen.x(),
                             screen.y());
}

void CMainFrame::OpenLastProject() {
    const fs::path last = settingsDir_ / kLastProjectFile;
    std::error_code ec;
    // A last project that did not come in whole is not saved over with what did, until the
    // user changes the project.
    if (fs::exists(last, ec)) {
        const bool opened = OpenProjectFile(last);
        keepLastProject_ = !opened || !project_->LoadNotes().empty();
        lastProjectShown_ = opened;
    }
    currentPath_.clear();
    SetProjectTitle({});
}

bool CMainFrame::SaveLastProject() {
    if (keepLastProject_ && !project_->IsModified()) return true;
    const fs::path remembered = currentPath_;
    currentPath_ = settingsDir_ / kLastProjectFile;
    const bool saved = SaveProject();
    currentPath_ = remembered;
    return saved;
}

void CMainFrame::DiscardLastProject() {
    // The changes the user declined to keep do not come back at the next start: it shows the
    // project as it was last saved, that is its own file, or what the last project file
    // already holds when the project came from it (or it failed to load and is kept); a
    // project never saved leaves none.
    const fs::path last = settingsDir_ / kLastProjectFile;
    std::error_code ec;
    if (!currentPath_.empty() && fs::is_regular_file(currentPath_, ec)) {
        std::wstring error;
        const fs::path from = currentPath_;
        const bool copied = platform::ReplaceFile(
            last,
            [&from](const fs::path& replacement) {
                std::error_code copyError;
                return fs::copy_file(from, replacement, fs::copy_options::overwrite_existing,
                                     copyError);
            },
            &error);
        if (!copied) fs::remove(last, ec);
    } else if (!lastProjectShown_ && !keepLastProject_) {
        fs::remove(last, ec);
    }
}

void CMainFrame::HandleCommandLine(const std::wstring& file) {
    const CommandLineAction action = RouteCommandLine(file);
    switch (action.kind) {
        case CommandLineAction::OpenLastProject:
            OpenLastProject();
            break;
        case CommandLineAction::OpenProject:
            OpenProjectFile(action.file);
            break;
        case CommandLineAction::Nothing:
            break;
    }
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptDrops_ && !closing_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    if (!acceptDrops_ || closing_) return;
    OpenDroppedFiles(event->mimeData()->urls(), event->position().toPoint());
    event->acceptProposedAction();
}

void CMainFrame::OpenDroppedFiles(const QList<QUrl>& urls, QPoint at) {
    if (!acceptDrops_ || closing_) return;
    // The drop point counts only for a single file.
    if (urls.size() != 1) at = QPoint(-1, -1);
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        OpenFileByType(platform::WideToPath(url.toLocalFile().toStdWString()), at);
    }
}

}  // namespace Orvane3
