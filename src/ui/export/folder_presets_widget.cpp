/*
 * Edits one folder pattern through a text field, a folder chooser and a menu of tags. `pattern` is
 * the one value they all change: a handler sets it, calls Refresh to bring the controls in line
 * and then Emit to report it, except while typing, when the report waits for EditingFinished. Tags
 * go in at the editor's selection, which is remembered when the pointer enters the Tags button.
 * Selections are held as UTF-8 byte offsets and converted to and from the edit control's UTF-16
 * units.
 */
#include "ui/export/folder_presets_widget.h"

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/controls.h"
#include "core/platform/window.h"
#include "widgets/controls/editor.h"
#include "widgets/layout/relative_layout.h"

namespace {

// Each tip is both an entry of kTexts and the key Tr looks up, so the two uses share one constant;
// text that differed would find no translation.
constexpr char kClearTip[] = "Clear the preset folder, don't force them somewhere";
constexpr char kBrowseTip[] =
    "Open a folder browser to set the folder for this type of file (instead of using tags). See File/Project Tag "
    "Manager.";
constexpr char kTagsTip[] =
    "Paste a tag into the name pattern for the selected folder preset. Use the 'File/Project Tag Manager' to see and "
    "configure them all for complex folder structures. Environment variable tags can be added by typing them in, "
    "such as <<HOME>>.";

/// The widget's texts, for the interface languages, in their order. The folder kinds' tip is held for translators
/// beside the others; the preferences panel shows it over its list of kinds.
const TipTable kTexts{"Clear",
                      "Browse...",
                      "Select Folder",
                      "Tags",
                      kClearTip,
                      "Different types of files which can go into a specific folder by default. Folder is named "
                      "below if present",
                      kBrowseTip,
                      kTagsTip};

std::string Tr(std::string_view english) {
  std::string text = kTexts.Lookup(english);
  return text.empty() ? std::string(english) : text;
}

// The tags the menu offers, in its order; choosing item i pastes tag i.
constexpr FolderTag kFolderTags[] = {
    {"<HOME>", "Home directory"},
    {"<DOCUMENTS>", "Documents folder"},
    {"<MRVDOCS>", "Moravelle documents folder"},
    {"<DESKTOP>", "Desktop folder"},
    {"<APPDIR>", "Application folder"},
    {"<USERDATA>", "User data folder"},
    {"<USER>", "User name"},
    {"<MACHINE>", "Machine name"},
    {"<SHOTDIR>", "Shot's folder"},
    {"<SHOTNAME>", "Shot's base name"},
    {"<STARTFRAME>", "Starting Frame#"},
    {"<SCENEDIR>", "Scene file's folder"},
    {"<SCENENAME>", "Scene file's base name"},
    {"<EXPORTER>", "Exporter name"},
    {"<PROJ>", "Short Project name"},
    {"<PROJECT>", "Project name"},
    {"<PROJECTS>", "Projects Preference"},
    {"<BATCHIN>", "Batch Input Preference"},
    {"<BATCHOUT>", "Batch Output Preference"},
    {"<IMAGES>", "Images Preference"},
    {"<SCENES>", "Scenes Preference"},
    {"<IMPORTS>", "Imports Preference"},
    {"<EXPORTS>", "Exports Preference"},
    {"<PREVIEWS>", "Previews Preference"},
    {"<SCRIPTS>", "Scripts Preference"},
    {"<PHASELIB>", "Phase Library Preference"},
    {"<DISKCACHE>", "Disk Cache Preference"},
    {"<DEDUPE>", "Mesh Deduplication Preference"},
    {"<MASKML>", "Mask ML Masks Preference"},
    {"<MULTIEXP>", "Multi-Export FILE Preference"},
    {"<DATE>", "Date-Local"},
    {"<TIME>", "Time-Local"},
    {"<TZONE>", "Time zone (offset)"},
    {"<UTCDATE>", "Date-UTC"},
    {"<UTCTIME>", "Time-UTC"},
    {"<EXPORTDIR>", "Exported file directory"},
    {"<EXPORTNAME>", "Exported file base name"},
};

// The edit control counts its selection in UTF-16 units; the folder text is UTF-8 and the selection is kept in bytes.
size_t ByteOfUnit(const std::string& text, int unit) {
  // The lead byte gives a character's length, and a four-byte character takes two units. For
  // characters of 1, 2, 4 and 1 bytes, unit 4 lies after the third, at byte 7. Unit 3, between the
  // halves of the surrogate pair, also gives 7. Units past the end give the text's size, and the
  // min keeps a cut-off last character within it.
  size_t at = 0;
  for (int units = 0; at < text.size() && units < unit;) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;
    at = std::min(text.size(), at + length);
  }
  return at;
}

int UnitOfByte(const std::string& text, size_t byte) {
  // The way back: byte 7 of those same characters gives 1 + 1 + 2 = 4 units. A byte inside a
  // character counts that character whole.
  int units = 0;
  for (size_t at = 0; at < std::min(byte, text.size());) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += length == 4 ? 2 : 1;
    at += length;
  }
  return units;
}

}  // namespace

std::span<const FolderTag> FolderTags() { return kFolderTags; }

void TagsButton::MouseEnterEvent() {
  ActionButton::MouseEnterEvent();
  // The pointer enters before it can click, so the selection is read before a press can take the
  // focus from the editor.
  Widget::Emit(&Hovered);
}

FolderPresetsWidget::FolderPresetsWidget(std::string_view text, Widget* parent) : Widget(parent), pattern(text) {
  using enum RelativeLayout::Position;
  using enum RelativeLayout::Side;
  RelativeLayout* layout = InstallRelativeLayout(this);
  layout->spacing = Unit() / 4;
  editor = Add<Editor>(pattern);
  clearButton = Add<PushButton>(Tr("Clear"));
  clearButton->SetToolTip(Tr(kClearTip));
  clearButton->SetEnabled(!pattern.empty());
  browseButton = Add<PushButton>(Tr("Browse..."));
  browseButton->SetToolTip(Tr(kBrowseTip));
  tagsButton = Add<TagsButton>(Tr("Tags"));
  for (const FolderTag& tag : FolderTags()) tagsButton->entries.emplace_back(std::string(tag.description));
  tagsButton->SetToolTip(Tr(kTagsTip));
  layout->Append(editor, TopLeft, RelativeLayout::Stretch::Horizontal);
  layout->Add(browseButton, Below);
  layout->Add(clearButton, RightOf);
  layout->Add(tagsButton, RightOf);

  Connect(clearButton, &PushButton::Clicked, [this] { ClearClicked(); });
  Connect(browseButton, &PushButton::Clicked, [this] { BrowseClicked(); });
  Connect(editor, &Editor::TextEdited, [this](const std::string& text) { TextEdited(text); });
  Connect(editor, &Editor::EditingFinished, [this](const std::string&) { EditingFinished(); });
  Connect(tagsButton, &ActionButton::ItemSelected, [this](int index) { InsertTag(index); });
  Connect(tagsButton, &TagsButton::Hovered, [this] { RememberSelection(); });
}

void FolderPresetsWidget::Refresh() {
  if (clearButton->IsEnabled() != !pattern.empty()) clearButton->SetEnabled(!pattern.empty());
  // While typing, `pattern` was just copied from the editor, so the texts are equal and the
  // control being typed in is not written to.
  if (editor->GetText() != pattern) editor->SetText(pattern);
}

void FolderPresetsWidget::TextEdited(const std::string& text) {
  // Typing is reported when the editing finishes.
  pattern = text;
  Refresh();
}

// Reports what TextEdited stored last: three typed characters give three TextEdited calls but one
// report here.
void FolderPresetsWidget::EditingFinished() { Emit(pattern); }

void FolderPresetsWidget::ClearClicked() {
  pattern.clear();
  // Refresh goes before Emit so that listeners find the controls already showing the new value.
  Refresh();
  Emit(pattern);
}

void FolderPresetsWidget::BrowseClicked() {
  ChooseFolder(SHGetPathFromIDList(SHBrowseForFolder(window, Tr("Select Folder"), pattern), kMostFolderPathBytes + 1));
}

void FolderPresetsWidget::ChooseFolder(const std::optional<std::string>& folder) {
  // Cancelling the chooser empties the folder path, as Clear does.
  pattern = folder.value_or("");
  Refresh();
  Emit(pattern);
}

void FolderPresetsWidget::RememberSelection() {
  // Cleared first, so that an early return below leaves no older selection behind and InsertTag
  // appends instead.
  selectionStart = selectionEnd = -1;
  if (!editor->edit) return;
  int start = 0, end = 0;
  // EM_GETSEL writes two 32-bit values through these pointers. Equal values mean a caret without
  // selected text, where InsertTag inserts and removes nothing.
  SendMessage(editor->edit->window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  if (start < 0) return;  // not being edited
  const std::string text = editor->GetText();
  selectionStart = int(ByteOfUnit(text, start));
  selectionEnd = int(ByteOfUnit(text, end));
}

// For "<EXPORTS>/shot" with "shot" selected, bytes 10 to 14, the tag "<SHOTNAME>" gives
// "<EXPORTS>/<SHOTNAME>" and the selection becomes 10 to 20, covering the new tag. Choosing
// another tag right away therefore replaces it.
void FolderPresetsWidget::InsertTag(int index) {
  const std::span<const FolderTag> tokens = FolderTags();
  if (index < 0 || index >= int(tokens.size())) return;
  const std::string text = editor->GetText();
  const std::string tag(tokens[size_t(index)].tag);
  // Without a remembered selection the tag goes at the end and none is remembered, so a second tag
  // is appended after the first.
  if (selectionStart < 0 || selectionEnd < selectionStart) {
    pattern = text + tag;
    Refresh();
    Emit(pattern);
    return;
  }
  // The text may have become shorter since the selection was taken, and substr throws for a start
  // past the end.
  const size_t start = std::min(size_t(selectionStart), text.size());
  const size_t end = std::min(size_t(selectionEnd), text.size());
  pattern = text.substr(0, start) + tag + text.substr(end);
  Refresh();
  Emit(pattern);
  selectionStart = int(start);
  selectionEnd = int(start + tag.size());
  // Focus comes before EM_SETSEL, and editor->edit is tested only after it. The offsets are turned
  // back into units of the new pattern, which Refresh has already put into the editor.
  editor->SetFocus();
  if (editor->edit)
    SendMessage(editor->edit->window, EM_SETSEL, WPARAM(UnitOfByte(pattern, size_t(selectionStart))),
                LPARAM(UnitOfByte(pattern, size_t(selectionEnd))));
}
