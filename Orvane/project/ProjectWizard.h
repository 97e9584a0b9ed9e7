// The new-project wizard: a small form of the layout view, shown as a dialog, where the user
// picks a device (analyzer or data source), a plug-in (processing or decoding) and a view,
// each a new module type or a node the project already holds.  "Finish" makes what is
// missing, links device, plug-in and view in that order and reloads the configuration view.
// The form and its choices are "Wizard\LogicProjectWizard.xml" beside the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/IOVGorlan.h"
#include "common/IView.h"
#include "common/xml/XMLDocument.h"

class COVProject;

inline constexpr const wchar_t* kWizardFile = L"Wizard\\LogicProjectWizard.xml";
// The layout view the wizard shows its form in.
inline constexpr const wchar_t* kWizardViewXml =
    L"<VIEW NAME=\"FindInit\" GUID=\"{b7959028-b915-4725-9f0b-0763bf0b0583}\" CAPTION=\"新建\" "
    L"SHOW=\"0\" FRAMETYPE=\"PANE_LEFT\"/>";

class CProjectWizard final : public Orvane3::IOVGorlanCallBack {
public:
    // The options of one choice: ";"-separated texts shown to the user and the values (type
    // ids or node ids) at the same positions.
    struct Choice {
        std::wstring options;
        std::wstring values;
        std::wstring chosen;
    };

    explicit CProjectWizard(COVProject& project) : project_(project) {}

    // Opens the form's view through the main frame (once); false without one.
    bool Open();
    // A new project: once the user finishes, the present project makes room for what the
    // wizard makes (true); cancelled, it stays as it was (false).
    bool NewProjectFromWizard();
    // New modules into the present project, which the wizard also offers.
    void BuildProjectFromWizard();

    // The form's document for a new project, or one offering the project's nodes; false when
    // the wizard file does not load (the lists are then empty).
    bool Prepare(bool offerNodes);
    const std::array<Choice, 3>& Choices() const { return choices_; }
    std::wstring FormText() const;
    // The page's commands; "OV_WIZARD_FINISH" makes the nodes and links.
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;
    int Reserved(WPARAM, LPARAM, LPARAM) override { return 1; }
    // What "finish" does: the nodes of the choices made or found, and their links.
    void Finish();

    // Where the form comes from (tests give a text of their own).
    void SetFormText(const std::wstring& text) { formText_ = text; }

private:
    bool Show();
    void Close();

    COVProject& project_;
    Orvane3::IView* view_ = nullptr;
    Orvane3::IOVGorlan* form_ = nullptr;
    CXMLDocument doc_{L"INFO"};
    std::wstring formText_;
    std::array<Choice, 3> choices_;
    bool fresh_ = false;     // finishing empties the project first
    bool finished_ = false;  // the last page shown was finished
};
