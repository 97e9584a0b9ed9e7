// The project as the main frame drives it (IFrameProject): a COVProject behind the frame's
// seam.  The frame owns this object through FrameOptions::project.
#pragma once

#include <filesystem>
#include <string>

#include "Orvane/core/FrameProject.h"
#include "Orvane/project/OVProject.h"

// Forwards the frame's calls to a project held by value, so the project lives exactly as long as
// this object.
class COVFrameProject final : public Orvane3::IFrameProject {
public:
    explicit COVFrameProject(ProjectOptions options = {}) : project_(std::move(options)) {}

    // Reaches the parts of the project that IFrameProject does not offer; the reference holds only
    // while this object lives.
    COVProject& Project() { return project_; }

    bool Init(Orvane3::IMainFrameHost* host) override;
    // The text lasts until the next Init, which clears it first.
    std::wstring InitError() override { return project_.InitError(); }
    void Close() override { project_.Close(); }
    // A null text makes the project refresh the project node's views as well, which it skips when
    // a text is given.
    void RefreshState() override { project_.RefreshState(nullptr); }
    int GetRunState() override { return project_.GetRunState(); }
    // The result of Run is dropped: when the project is not ready nothing is sent and the caller
    // is not told, so GetRunState has to be asked. PostStop does the same for a project that is
    // not running.
    void PostRun() override { project_.Run(); }
    void PostStop() override { project_.Stop(); }
    size_t GetNodeCount() override { return project_.NodeCount(); }
    int GetOnlineDeviceCount() override { return project_.GetOnlineDeviceCount(); }
    bool IsModified() override { return project_.IsModified(); }
    bool HasUserNodes() override { return project_.HasUserNodes(); }
    bool HasExportData() override { return project_.OnUpdateExport() != FALSE; }
    void ExportDeviceData() override { project_.ExportDeviceData(); }
    uint32_t GetNextUserNodeId() override { return project_.NextUserId(); }
    // Removes the links and the user nodes but keeps the built-in nodes, so no new Init is needed
    // afterwards.
    void Reset() override { project_.Reset(); }
    bool NewProjectFromWizard() override { return project_.Wizard().NewProjectFromWizard(); }
    void BuildProjectFromWizard() override { project_.Wizard().BuildProjectFromWizard(); }
    void ImportDataFile(const std::wstring& extension, const std::wstring& path,
                        const std::wstring& name, int x, int y) override {
        project_.ImportDataFile(extension, path, name, Orvane3::ProjectViewPoint{x, y});
    }
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override {
        return project_.Serialize(storage, request);
    }
    bool SaveToFile(const std::filesystem::path& file, std::wstring* error) override {
        return project_.SaveToFile(file, error);
    }
    Orvane3::ContainerLoad LoadFromFile(const std::filesystem::path& file,
                                        std::wstring* error) override {
        return project_.LoadProjectFile(file, error);
    }
    std::vector<std::wstring> LoadNotes() override { return project_.Messages(); }
    Orvane3::IView* GetBuiltinView(int selector) override {
        return project_.GetBuiltinView(selector);
    }

private:
    COVProject project_;
};
