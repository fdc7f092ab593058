// "Configure AIs": the security preferences that the command port and the script driver obey, and the programs that
// are started for AI work. Every change is one preference step.

#include "ui/window/configure_ais.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/interface_state.h"
#include "script/driver/launchers.h"
#include "script/driver/python_search.h"
#include "ui/window/ai_connections.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/message.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/relative_layout.h"

namespace {

struct SecureChoice {
  int value;
  const char* label;
};

struct SecureControlSpec {
  PrefId pref;
  const char* label;
  std::vector<SecureChoice> choices;  // empty for a check box
  const char* tooltip;
};

// The panel's texts, which a language file may replace. The last three belong to no control of this panel.
constexpr char kRemoteLabel[] = "Accept remote connections from:";
constexpr char kRemoteNo[] = "No";
constexpr char kRemoteScripts[] = "Only Python scripts and Lumessa";
constexpr char kRemoteAIs[] = "AIs, Python scripts and Lumessa";
constexpr char kRemoteTip[] = "No prevents the use of Python scripts and Lumessa.";
constexpr char kWriteTesselLabel[] = "write Tessel scripts";
constexpr char kWriteTesselTip[] =
    "Check to permit AI MCPs to write Tessel scripts into your User Script Folder, where you or it can start them. "
    "Essential for the AI to address all but the simplest tasks. Your AI may be able to work around this setting "
    "using its own file system tools.";
constexpr char kStartTesselLabel[] = "start Tessel scripts";
constexpr char kStartTesselTip[] =
    "Check to permit AI MCPs to start Tessel scripts. When off, click them on the Script menu or use Run Script. AIs "
    "are always permitted to run built-in Tessel scripts such as Tools and Exporters. ";
constexpr char kWritePythonLabel[] = "write Python scripts";
constexpr char kWritePythonTip[] =
    "Check to permit AI MCPs to write Python scripts into your User Script Folder, where you or it can start them. "
    "Required to extend the Moravelle menu system and for serious workflow integration. Your AI may be able to work "
    "around this setting using its own file system tools.";
constexpr char kStartPythonLabel[] = "start Python scripts";
constexpr char kStartPythonTip[] =
    "Check to permit AI MCPs to start Python scripts. Python scripts are even more powerful, and useful, than the "
    "system( ) call. When off, click them on the Script menu or use Run Script. AIs are always permitted to start "
    "built-in Python scripts. ";
constexpr char kWriteTextLabel[] = "write text";
constexpr char kWriteTextTip[] =
    "Check to permit AI MCPs to write toolbars and text files into your User Script Folder. Your AI may be able to "
    "work around this setting using its own file system tools.";
constexpr char kHttpLabel[] = "use HTTP networking";
constexpr char kHttpTip[] =
    "Check to permit AI MCPs to use HTTP networking functions. These are intended for local pipeline functions, but "
    "might be used by an AI to access the external internet, subject to your network's firewalls. Your AI may be "
    "able to access the network using its own tools.";
constexpr char kSystemLabel[] = "Allow system() to be run by:";
constexpr char kSystemBuiltIns[] = "Built-ins only";
constexpr char kSystemScripts[] = "Non-AI scripts";
constexpr char kSystemAIs[] = "AIs and scripts";
constexpr char kSystemTip[] =
    "The powerful system( ) call can run any command-line command that you can type. It can help you integrate "
    "Moravelle with your pipeline. With great power comes great responsibility.";
constexpr char kTitle[] = "Configure AIs";
constexpr char kStartupLabel[] = "Startup AI:";
constexpr char kStartupTip[] =
    "The AI's application name preference (e.g., 'Claude' or 'ChatGPT') to start for the 'Script/Start AI LLM' menu "
    "item. Windows: open Windows Explorer to shell:AppsFolder for the application names. macOS: See the application "
    "names in /Applications.\r\n\r\nOr, on any OS, give the full path+filename of the desired executable. You'll "
    "also need to configure your AI to communicate using the Moravelle MCP using the checkboxes below. Configure "
    "other apps manually; see the documentation for both Moravelle and the AI.";
constexpr char kCopyLabel[] = "Copy MvMCP command";
constexpr char kCopyTip[] =
    "Put the Moravelle MCP's command filename onto the clipboard, which you can paste into built-in configuration "
    "dialogs on other AI applications -- see their documentation.";
constexpr char kPythonLabel[] = "Python executable:";
constexpr char kPythonTip[] =
    "This is the filename of the python interpreter (3.10 or later) that Moravelle should use to run python "
    "scripts. The bare filename may work if it is in your PATH. Otherwise, specify a full path+filename.";
constexpr char kBrowseLabel[] = "Browse";
constexpr char kBrowseTip[] = "Select a Python executable, version 3.10 or later";
constexpr char kBrowseTitle[] = "Select a Python executable";
constexpr char kSecurityHeading[] = "Security";
constexpr char kAllowHeading[] = "Allow AIs to:";
constexpr char kDebugTitle[] = "Configure AIs (DEBUG)";
constexpr char kDoubleLabel[] = "Duplicate backslashes";
constexpr char kDoubleTip[] =
    "When checked, 'Copy MvMCP command' will duplicate backslashes, so that Windows filenames can be pasted into "
    "JSON files with the proper backslashing.";

const TipTable kConnectAITexts{
    kRemoteLabel,    kRemoteNo,         kRemoteScripts,   kRemoteAIs,        kRemoteTip,      kWriteTesselLabel,
    kWriteTesselTip, kStartTesselLabel, kStartTesselTip,  kWritePythonLabel, kWritePythonTip, kStartPythonLabel,
    kStartPythonTip, kWriteTextLabel,   kWriteTextTip,    kHttpLabel,        kHttpTip,        kSystemLabel,
    kSystemBuiltIns, kSystemScripts,    kSystemAIs,       kSystemTip,        kTitle,          kStartupLabel,
    kStartupTip,     kCopyLabel,        kCopyTip,         kPythonLabel,      kPythonTip,      kBrowseLabel,
    kBrowseTip,      kBrowseTitle,      kSecurityHeading, kAllowHeading,     kDebugTitle,     kDoubleLabel,
    kDoubleTip,
};

std::string Tr(const char* english) { return kConnectAITexts.Lookup(english); }

const std::vector<SecureControlSpec>& SecurityControls() {
  static const std::vector<SecureControlSpec> controls{
      {Pref::acceptRemoteConnections, kRemoteLabel, {{0, kRemoteNo}, {1, kRemoteScripts}, {2, kRemoteAIs}}, kRemoteTip},
      {Pref::aiWriteTessel, kWriteTesselLabel, {}, kWriteTesselTip},
      {Pref::aiStartTessel, kStartTesselLabel, {}, kStartTesselTip},
      {Pref::aiWritePython, kWritePythonLabel, {}, kWritePythonTip},
      {Pref::aiStartPython, kStartPythonLabel, {}, kStartPythonTip},
      {Pref::aiWriteText, kWriteTextLabel, {}, kWriteTextTip},
      {Pref::aiUseHttp, kHttpLabel, {}, kHttpTip},
      {Pref::whatCanRunSystem, kSystemLabel, {{0, kSystemBuiltIns}, {1, kSystemScripts}, {2, kSystemAIs}}, kSystemTip},
  };
  return controls;
}

constexpr int kAcceptAIs = 2;  ///< "AIs, Python scripts and Lumessa"

/// The panel's window while it is open; null otherwise. Main thread.
HWND& OpenPanelWindow() {
  static HWND open = nullptr;
  return open;
}
/// Far more than any control lies below its top-level window; a loop of owners ends here.
constexpr int kMaxWindowDepth = 64;

/// A text preference by number; empty when it is missing.
std::string GetPrefText(PrefId pref) { return PrefText(pref); }

/// A heading of the panel: the widget's font in bold and at least one unit high, resized when that changes its size.
void SetHeadingStyle(Label& label) {
  label.font = label.font.With(FontSpec::kBold);
  label.minSize.y = std::max(label.minSize.y, label.Unit());
  if (const IPoint fitted = label.ConstrainSize(label.Size()); fitted != label.Size()) label.Resize(fitted);
}

void SetText(PrefId pref, const std::string& text, const char* undoName) {
  if (GetPrefText(pref) == text) return;
  PresetTransaction transaction;
  Prefs().SetString(pref, text);
  transaction.Accept(undoName);
}

class ConnectAIPanel : public ModalWindow {
 public:
  explicit ConnectAIPanel(MrvI& owner) : ModalWindow(Tr(kTitle)), scene(owner), connections(MakeAIConnections()) {
    layout = InstallRelativeLayout(this);
    Label* startupHeading = CreateConnectionsColumn();
    // The rule between the columns; it is made as tall as they are once both stand.
    auto* divider = Add<Separator>();
    divider->Resize({1, 1});
    layout->AddRelativeTo(divider, Side::RightOf, Align::Top, -1, startupHeading);
    CreateSecurityColumn(divider);

    const IPoint columns = layout->SizeHint();
    divider->SetHeight(columns.y - layout->margins.top - layout->margins.bottom);
    layout->Update(ItemOf(divider));

    const int rowHeight = CreatePythonRow();
    FitToLayout(columns, rowHeight);
  }

 private:
  using Side = RelativeLayout::Side;
  using Align = RelativeLayout::Align;
  using Position = RelativeLayout::Position;

  RelativeLayout::Item& ItemOf(Widget* widget) {
    const auto item = std::ranges::find(layout->items, widget, &RelativeLayout::Item::widget);
    MV_ASSERT(item != layout->items.end());
    return *item;
  }

  /// Below `above`, left edges aligned.
  void PlaceBelow(Widget* widget, Widget* above) { layout->AddRelativeTo(widget, Side::Below, Align::Auto, -1, above); }

  /// The panel may be widened, never made narrower than its columns or taller or shorter than it opens; it opens at
  /// least 32 units wide. `columns` is the size of the two columns with the margins.
  void FitToLayout(IPoint columns, int rowHeight) {
    constexpr int kLeastWidthUnits = 32;
    const int u = Unit();
    if (u >= 2) {
      layout->margins.bottom += u / 2;
      UpdateLayout();
    }
    for (size_t index = 0; index < connections.size(); ++index) ShowToolState(index);
    const int height = columns.y + u / 2 + pythonHeading->NaturalSize().y + 3 * layout->spacing + rowHeight + 1;
    minSize = {columns.x, height};
    maxSize = {-1, height};
    Resize({std::max(kLeastWidthUnits * u, columns.x), height});
    CenterOnDisplay();
  }

  /// The start-up AI, a box for each tool that writes our entry into its file, and the server's path to copy. Returns
  /// the column's heading, which the divider stands beside.
  Label* CreateConnectionsColumn() {
    const int u = Unit();
    auto* heading = Add<Label>(Tr(kStartupLabel));
    SetHeadingStyle(*heading);
    heading->SetWidth(14 * u);
    heading->SetToolTip(Tr(kStartupTip), kStartupTip);
    layout->Append(heading, Position::TopLeft);

    startupAIEditor = Add<Editor>();
    startupAIEditor->SetText(GetPrefText(Pref::aiExec));
    startupAIEditor->Resize({14 * u, u});
    startupAIEditor->SetToolTip(Tr(kStartupTip), kStartupTip);
    // Return stores the text too: this toolkit ends an edit only when the field loses the focus.
    for (const auto signal : {&Editor::EditingAccepted, &Editor::EditingFinished})
      Connect(startupAIEditor, signal, [this](const std::string& text) { SetStartupAI(text); });
    PlaceBelow(startupAIEditor, heading);

    Widget* above = startupAIEditor;
    for (size_t index = 0; index < connections.size(); ++index) {
      auto* box = Add<CheckBox>(connections[index]->Name());
      box->SetToolTip(connections[index]->Tooltip());
      box->OnToggle([this, index](bool on) { ToggleTool(index, on); });
      PlaceBelow(box, above);
      connectionBoxes.push_back(box);
      above = box;
    }
    auto* rule = Add<Separator>();
    rule->SetWidth(14 * u);
    PlaceBelow(rule, above);

    auto* copy = Add<PushButton>(Tr(kCopyLabel));
    copy->SetToolTip(Tr(kCopyTip), kCopyTip);
    copy->OnClick([this] { CopyMCPCommand(); });
    PlaceBelow(copy, rule);
    return heading;
  }

  /// "Security", right of the divider: each drop-down under its label, and the run of check boxes indented under
  /// "Allow AIs to:".
  void CreateSecurityColumn(Widget* divider) {
    auto* heading = Add<Label>(Tr(kSecurityHeading));
    SetHeadingStyle(*heading);
    layout->AddRelativeTo(heading, Side::RightOf, Align::Top, -1, divider);
    Widget* previous = heading;
    const std::vector<SecureControlSpec>& controls = SecurityControls();
    for (auto spec = controls.begin(); spec != controls.end();) {
      if (!spec->choices.empty()) {
        previous = AddSecurityList(*spec++, previous);
        continue;
      }
      const auto runEnd =
          std::find_if(spec, controls.end(), [](const SecureControlSpec& s) { return !s.choices.empty(); });
      previous = AddSecurityBoxes({spec, runEnd}, previous);
      spec = runEnd;
    }
  }

  /// A label and, under it, the drop-down of a preference with choices. Returns the drop-down.
  Widget* AddSecurityList(const SecureControlSpec& spec, Widget* previous) {
    auto* label = Add<Label>(Tr(spec.label));
    label->SetToolTip(Tr(spec.tooltip), spec.tooltip);
    PlaceBelow(label, previous);

    const int value = Prefs().GetIntChecked(spec.pref);
    auto* list = Add<Boxer>();
    std::vector<std::string> labels;
    int current = -1;  // a stored value that no choice has shows none
    for (size_t index = 0; index < spec.choices.size(); ++index) {
      labels.push_back(Tr(spec.choices[index].label));
      if (spec.choices[index].value == value) current = int(index);
    }
    list->SetTexts(labels, current);
    list->SetToolTip(Tr(spec.tooltip), spec.tooltip);
    list->minSize.x = 13 * Unit();
    list->Resize(list->ConstrainSize(list->Size()));
    list->OnChange([this, choices = spec.choices, pref = spec.pref](int index) {
      if (index < 0 || index >= int(choices.size())) return;
      if (choices[size_t(index)].value != Prefs().GetIntChecked(pref)) SetSecure(pref, choices[size_t(index)].value);
    });
    if (spec.pref == Pref::acceptRemoteConnections) remoteConnectionsBox = list;
    PlaceBelow(list, label);
    return list;
  }

  /// "Allow AIs to:" and the check boxes of a run of yes-or-no preferences, indented by one unit under it. Returns the
  /// indent, which is as tall as the run.
  Widget* AddSecurityBoxes(std::span<const SecureControlSpec> run, Widget* previous) {
    auto* allow = Add<Label>(Tr(kAllowHeading));
    PlaceBelow(allow, previous);
    std::vector<CheckBox*> boxes;
    for (const SecureControlSpec& spec : run) {
      auto* box = Add<CheckBox>(Tr(spec.label));
      box->SetChecked(Prefs().GetIntChecked(spec.pref) != 0);
      box->SetToolTip(Tr(spec.tooltip), spec.tooltip);
      box->OnToggle([this, pref = spec.pref](bool on) {
        if (Prefs().GetIntChecked(pref) != int(on)) SetSecure(pref, on ? 1 : 0);
        if (on) EnableMCPAccess();
      });
      boxes.push_back(box);
    }
    int runHeight = 0;
    for (CheckBox* box : boxes) runHeight += box->NaturalSize().y;
    runHeight += layout->spacing * std::max(0, int(boxes.size()) - 1);
    auto* indent = Add<Label>("");
    indent->Resize({Unit(), runHeight});
    PlaceBelow(indent, allow);
    Widget* above = indent;
    for (CheckBox* box : boxes) {
      if (above == indent)
        layout->AddRelativeTo(box, Side::RightOf, Align::Top, 0, indent);
      else
        PlaceBelow(box, above);
      above = box;
    }
    return indent;
  }

  /// "Python executable:" along the bottom edge: the field at the left, Browse at the right, the heading and a rule
  /// above the field. Returns the row's height.
  int CreatePythonRow() {
    auto* browse = Add<PushButton>(Tr(kBrowseLabel));
    browse->SetToolTip(Tr(kBrowseTip), kBrowseTip);
    browse->OnClick([this] { BrowsePython(); });

    pythonEditor = Add<Editor>();
    pythonEditor->SetText(GetPrefText(Pref::pythonExec));
    pythonEditor->SetToolTip(Tr(kPythonTip), kPythonTip);

    const int rowHeight = std::max(browse->NaturalSize().y, Unit());
    browse->SetHeight(rowHeight);
    pythonEditor->SetHeight(rowHeight);
    layout->Append(browse, Position::BottomRight);
    // A field asks for no width of its own, so it takes what Browse leaves of the row.
    layout->Append(pythonEditor, Position::BottomLeft, RelativeLayout::Stretch::Horizontal);

    pythonHeading = Add<Label>(Tr(kPythonLabel));
    SetHeadingStyle(*pythonHeading);
    pythonHeading->SetToolTip(Tr(kPythonTip), kPythonTip);
    layout->AddRelativeTo(pythonHeading, Side::Above, Align::Left, -1, pythonEditor);
    // Nor does a rule: this one spans the panel.
    layout->AddRelativeTo(Add<Separator>(), Side::Above, Align::Left, -1, pythonHeading,
                          RelativeLayout::Stretch::Horizontal);

    // Return stores the text too: this toolkit ends an edit only when the field loses the focus. An unchanged text
    // stores nothing.
    for (const auto signal : {&Editor::EditingAccepted, &Editor::EditingFinished})
      Connect(pythonEditor, signal, [this](const std::string& text) { SetPythonExecutable(text); });
    Connect(pythonEditor, &Editor::EditingAbandoned, [this] { pythonEditor->SetText(GetPrefText(Pref::pythonExec)); });
    return rowHeight;
  }

  /// Refused while a command of an AI client runs: only the user grants permissions.
  void SetSecure(PrefId pref, int value, const char* undoName = "Set AI Security Preference") {
    PresetTransaction transaction;
    Prefs().SetSecureInt(pref, value, UiState(scene).aiRequest);
    transaction.Accept(undoName);
  }

  /// The box shows what the tool's file says, whatever was clicked.
  void ShowToolState(size_t index) {
    const int state = connections[index]->IsConnected();
    connectionBoxes[index]->SetEnabled(state != -1);
    connectionBoxes[index]->SetChecked(state == 1);
    connectionBoxes[index]->Invalidate();
  }

  void ToggleTool(size_t index, bool on) {
    const AIConnection& tool = *connections[index];
    const ConnectionOutcome outcome = on ? tool.Connect() : tool.Disconnect();
    if (!outcome.message.empty())
      ShowMessage(outcome.ok ? MessageIconKind::Logo : MessageIconKind::Exclamation, Tr(kTitle), outcome.message);
    ShowToolState(index);
    if (!on) return;
    // The first startable tool that is connected becomes the start-up AI.
    int startableTicked = 0;
    for (size_t other = 0; other < connections.size(); ++other)
      if (!connections[other]->NotStartable() && connectionBoxes[other]->IsChecked()) ++startableTicked;
    if (!tool.NotStartable() && connectionBoxes[index]->IsChecked() && startableTicked == 1) {
      startupAIEditor->SetText(tool.AppName());
      SetStartupAI(tool.AppName());
    }
    EnableMCPAccess();
  }

  /// Connecting a tool is of no use unless the command port admits AI clients.
  void EnableMCPAccess() {
    const SecurePrefs snapshot(Prefs());
    if (!snapshot.Verify()) {
      LogError("Signature mismatch, restart 'Configure AIs'.");
      return;
    }
    if (snapshot.values[0] == kAcceptAIs) return;
    SetSecure(Pref::acceptRemoteConnections, kAcceptAIs, "Enabled MCP access");
    if (remoteConnectionsBox) remoteConnectionsBox->SetCurrentIndex(kAcceptAIs);
  }

  void SetStartupAI(const std::string& name) { SetText(Pref::aiExec, name, "Set Startup AI Preference"); }
  /// Backslashes are never doubled: the text goes into other programs' own dialogs.
  void CopyMCPCommand() { CopyTextToClipboard(MCPServerPath()); }

  /// A typed name is stored as it is: a bare one is looked for on the search path when a script starts.
  void SetPythonExecutable(const std::string& path) { SetText(Pref::pythonExec, path, "Set python executable"); }

  /// A chosen file must be a Python of 3.10 or later.
  void BrowsePython() {
    const std::string current = GetPrefText(Pref::pythonExec);
    std::string path;
    if (!current.empty() && current.size() < 260 &&
        std::none_of(current.begin(), current.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }))
      path = current;
    try {
      if (!ChooseFileName(false, path, {}, Tr(kBrowseTitle), window)) return;
    } catch (const std::exception&) {
      return;
    }
    std::string checked = path;
    if (FindPythonExecutables(checked, true) == PythonFound::Configured) {
      pythonEditor->SetText(path);
      SetPythonExecutable(path);
      return;
    }
    MessageBox(AppMainWindow(),
               "The selected path is not valid, and won't be stored. It must be a python executable version 3.10 or "
               "later.",
               "Moravelle", MB_ICONEXCLAMATION | MB_OK);
  }

  MrvI& scene;
  RelativeLayout* layout = nullptr;
  std::vector<std::unique_ptr<AIConnection>> connections;
  std::vector<CheckBox*> connectionBoxes;
  Editor* startupAIEditor = nullptr;
  Editor* pythonEditor = nullptr;
  Boxer* remoteConnectionsBox = nullptr;
  Label* pythonHeading = nullptr;
};

}  // namespace

void RunConfigureAIsPanel(MrvI& scene) {
  CheckPython();
  // Permissions whose signature fails read as none at all; they start again from there, signed.
  if (SecurePrefs snapshot(Prefs()); !snapshot.Verify()) {
    snapshot.values.fill(0);
    PresetTransaction transaction;
    snapshot.Write(Prefs(), true);
    transaction.Accept("Reset AI permissions");
  }
  ConnectAIPanel panel(scene);
  panel.deleteWithWindow = false;
  HWND& open = OpenPanelWindow();
  const HWND outer = open;
  open = panel.window;
  panel.Exec();
  open = outer;
}

bool IsConfigureAIsWindow(HWND window) {
  const HWND panel = OpenPanelWindow();
  for (int depth = 0; panel && window && depth < kMaxWindowDepth; ++depth, window = GetParent(window))
    if (window == panel) return true;
  return false;
}
