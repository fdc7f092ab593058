// The arrangement of the main window's panes, read from "winlayout14.xml": the user's copy in the application folder
// wins over the one in the support folder, and a changed file is read again at the next layout.

#include "ui/window/window_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/xml.h"
#include "core/language/language.h"
#include "core/os/runtime_helpers.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/interface_state.h"
#include "ui/window/main_window.h"
#include "ui/window/room_tabs.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"

namespace {

constexpr char kLayoutFile[] = "winlayout14.xml";
constexpr char kUserCopyBroken[] = "User's winlayout did not read ok, falling back to system's.";
constexpr char kKeepingLayout[] = "Could not read winlayout, keeping the existing one.";
constexpr char kNoLayout[] = "No window layout could be read; the built-in one is used.";
const TipTable kLayoutTexts{kUserCopyBroken, kKeepingLayout, kNoLayout};

/// Numbers are read as decimal integers, ignoring what follows; a text without one counts as 0.
int ReadInt(std::string_view text) { return std::atoi(std::string(text).c_str()); }

std::optional<std::string> Attribute(const XmlNode& node, std::string_view name) { return node.GetAttribute(name); }

// "#32770" is the class name Windows gives its own dialogs. PlaceWindow asks this to tell the
// panes that keep their own size from those that stretch to their rectangle.
bool IsDialogClass(HWND window) {
  const std::string name = GetClassNameStr(window);
  return _stricmp(name.c_str(), "DIALOG") == 0 || name == "#32770";
}

RECT Inset(RECT rect, int left, int top, int right, int bottom) {
  return {rect.left + left, rect.top + top, rect.right - right, rect.bottom - bottom};
}

}  // namespace

// The last resort of ReloadWindowLayout. Run passes over <Parts>, since it is no Layout; its
// children are reached only through a <tagged> element whose name equals their tag. Both branches
// of the timebar test can therefore share the tab row, the tool row and the views.
std::string_view BuiltInWindowLayout() {
  return R"xml(<?xml version="1.0" encoding="UTF-8"?>
<!-- The arrangement of the main window. A copy in the user's application folder takes precedence over this one. -->
<WindowLayouts>
  <Layout name="main">
    <ifelse timebar="yes">
      <split side="bottom" heightof="status" gutter="0">
        <split side="top" heightof="toptab" gutter="1" top_margin="2">
          <tagged name="tabrow"/>
          <split side="top" heightof="toolbar" gutter="3">
            <tagged name="toolrow"/>
            <split side="bottom" heightof="playbar" gutter="2">
              <tagged name="views"/>
              <split side="left" widthof="playbar" gutter="3">
                <window name="playbar" valign="center"/>
                <window name="timebar" right_margin="2"/>
              </split>
            </split>
          </split>
        </split>
        <!-- The solver error strip sits at the right end of the status line. -->
        <split side="right" widthof="error" gutter="6" right_margin="6">
          <window name="status" left_margin="6"/>
          <window name="error"/>
        </split>
      </split>
      <!-- Without a time bar the status line takes its place beside the play bar. -->
      <split side="top" heightof="toptab" gutter="1" top_margin="2">
        <tagged name="tabrow"/>
        <split side="top" heightof="toolbar" gutter="3">
          <tagged name="toolrow"/>
          <split side="bottom" heightof="playbar" gutter="2">
            <tagged name="views"/>
            <split side="left" widthof="playbar" gutter="10">
              <window name="playbar" valign="center"/>
              <split side="right" widthof="error" gutter="6" right_margin="6">
                <window name="status" valign="center"/>
                <window name="error"/>
              </split>
            </split>
          </split>
        </split>
      </split>
    </ifelse>
  </Layout>
  <Parts>
    <split tag="tabrow" side="right" widthof="unredo?unredo+support+12" gutter="0">
      <window name="toptab" left_margin="4"/>
      <ifelse unredo="yes">
        <split side="left" widthof="unredo" gutter="4">
          <window name="unredo" valign="center"/>
          <window name="support" valign="center"/>
        </split>
        <window name="support" valign="center"/>
      </ifelse>
    </split>
    <split tag="toolrow" side="left" widthof="toolbar" gutter="6" left_margin="4">
      <window name="toolbar"/>
      <window name="selector"/>
    </split>
    <ifelse tag="views" panel="yes">
      <split side="left" widthof="panel" gutter="3" rightpan="yes">
        <window name="panel"/>
        <window name="content"/>
      </split>
      <window name="content"/>
    </ifelse>
  </Parts>
</WindowLayouts>
)xml";
}

// With an output rectangle, PlaceWindow moves no window and only reports where "content" would go.
LayoutContext::LayoutContext(MrvI& scene, RECT* output) : scene_(scene), state_(WindowState(scene)), output_(output) {}

// Translates the pane names of the XML into windows. The result is null for an unknown name and
// for a pane not made yet, and callers must expect that. For "panel" it is the parent of the panel
// window that gets measured and moved.
HWND LayoutContext::LayoutPane(std::string_view name) const {
  const MainWindowState& s = state_;
  if (name == "toptab") return s.topTabWindow;
  if (name == "toolbar") return s.toolbarDialog;
  if (name == "unredo") return s.unredoDialog;
  if (name == "support") return s.supportDialog;
  if (name == "selector") return s.selectorDialog;
  if (name == "panel") return s.panelWindow ? GetParent(s.panelWindow) : nullptr;
  if (name == "playbar") return s.playBarDialog;
  if (name == "timebar") return s.timeBarWindow;
  if (name == "content") return s.contentWindow;
  if (name == "status") return s.statusWindow;
  if (name == "error") return s.errorViewWindow;
  return nullptr;
}

// A pane's natural size, from its client area. An unknown or absent pane measures 0 by 0, so a
// split sized by it gives it no room.
SIZE LayoutContext::LayoutPaneSize(std::string_view name) const {
  if (name == "playbar") {
    // Measured once: the play bar never changes its size.
    static SIZE measured{};
    // A zero width means not measured yet: a call before the play bar exists returns zero, and a
    // later one tries again. Being static, the size is shared by the windows of all scenes.
    if (measured.cx == 0 && state_.playBarDialog) {
      const RECT client = GetClientRect(state_.playBarDialog);
      measured = {client.right - client.left, client.bottom - client.top};
    }
    return measured;
  }
  if (name == "toptab" && state_.topTabWindow) {
    // The bar takes the height its room icons need now, also when they changed after it was made.
    return {RoomTabsWidth(state_.topTabWindow), TopTabber::BarHeight()};
  }
  const HWND window = LayoutPane(name);
  if (!window) return {0, 0};
  const RECT client = GetClientRect(window);
  return {client.right - client.left, client.bottom - client.top};
}

// Answers the yes/no attributes of LayoutFits and the conditions in LayoutExtent. "unredo" follows
// the preference, not the window, and "panel" holds only while the panel is docked. An unknown
// name is false.
bool LayoutContext::PaneState(std::string_view name) const {
  if (name == "panel") return UiState(scene_).float_panel == 0 && state_.panelWindow;
  if (name == "playbar") return state_.playBarDialog != nullptr;
  if (name == "unredo") return PrefBool(Pref::showUndoRedo);
  if (name == "timebar") return state_.timeBarWindow != nullptr;
  return false;
}

// Evaluates a size expression strictly from left to right, for width and height at once; the
// caller picks the one it needs. With an undo pane 50 wide and a support pane 30 wide,
// "unredo?unredo+support+12" is 50 + 30 + 12 = 92 while undo is shown and 42 while it isn't.
SIZE LayoutContext::LayoutExtent(std::string_view expression, const RECT& rect) const {
  std::string text;
  for (const char c : expression)
    if (c != ' ') text += c;
  long width = 0, height = 0;
  char pending = '+';
  size_t position = 0;
  // Uses the operator read before the term, which is why `pending` starts as '+'.
  const auto apply = [&](long termWidth, long termHeight) {
    if (pending == '-') {
      width -= termWidth, height -= termHeight;
    } else {
      width += termWidth, height += termHeight;
    }
  };
  // The position may equal the length: after a closing "%50" one more round adds an empty term of
  // zero and then leaves the loop.
  while (position <= text.size()) {
    // One term, with its optional condition.
    size_t end = position;
    while (end < text.size() && !std::strchr("+-%?~", text[end])) ++end;
    const std::string term = text.substr(position, end - position);
    long termWidth = 0, termHeight = 0;
    if (!term.empty() && std::isdigit(static_cast<unsigned char>(term[0]))) {
      // A plain number counts in both directions, as either may be the one asked for.
      termWidth = termHeight = ReadInt(term);
    } else if (term == "this") {
      // "this" stands for the rectangle being divided or tested.
      termWidth = rect.right - rect.left, termHeight = rect.bottom - rect.top;
    } else if (!term.empty()) {
      const SIZE size = LayoutPaneSize(term);
      termWidth = size.cx, termHeight = size.cy;
    }
    // "a?b" counts a only while pane state b is true, "a~b" only while it is false. The condition
    // covers this one term, not the sum so far.
    if (end < text.size() && (text[end] == '?' || text[end] == '~')) {
      const bool wanted = text[end] == '?';
      size_t nameEnd = end + 1;
      while (nameEnd < text.size() && !std::strchr("+-%", text[nameEnd])) ++nameEnd;
      if (PaneState(std::string_view(text).substr(end + 1, nameEnd - end - 1)) != wanted) termWidth = termHeight = 0;
      end = nameEnd;
    }
    apply(termWidth, termHeight);
    if (end >= text.size()) break;
    // A percentage scales the whole sum so far, not just the last term. In a rectangle 800 wide
    // with a toolbar of 200, "this-toolbar%50" gives (800 - 200) * 50 / 100 = 300, rounded toward
    // zero.
    if (text[end] == '%') {
      size_t digits = end + 1;
      while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
      const long percent = ReadInt(std::string_view(text).substr(end + 1, digits - end - 1));
      width = percent * width / 100, height = percent * height / 100;
      // An operator may follow the percentage directly, as in "%50-10"; without one the next term
      // is added.
      pending = '+';
      position = digits;
      if (position < text.size() && (text[position] == '+' || text[position] == '-')) pending = text[position++];
    } else {
      pending = text[end];
      position = end + 1;
    }
  }
  return {LONG(width), LONG(height)};
}

// All conditions present must hold, and an element without any fits. LayoutElement uses this to
// choose a branch of an <ifelse>, Run to choose the layout.
bool LayoutContext::LayoutFits(const XmlNode& element, const RECT& rect) const {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  const int by = ReadInt(Attribute(element, "by").value_or("0"));
  if (const auto value = Attribute(element, "minwidth"); value && width < ReadInt(*value)) return false;
  if (const auto value = Attribute(element, "minheight"); value && height < ReadInt(*value)) return false;
  for (const char* name : {"panel", "playbar", "unredo", "timebar"}) {
    const auto value = Attribute(element, name);
    // A value other than "yes" or "no" is no condition at all.
    if (!value || (*value != "yes" && *value != "no")) continue;
    if (PaneState(name) != (*value == "yes")) return false;
  }
  if (element.FindAttribute("room") >= 0) {
    const std::string current = RoomManager(&scene_).GetCurrentRoomName();
    bool any = false;
    // The room attribute may be repeated, so the whole list is searched and one match is enough.
    for (const auto& attribute : element.attributes) any |= attribute.name == "room" && attribute.value == current;
    if (!any) return false;
  }
  if (const auto value = Attribute(element, "pref")) {
    if (*value == "rightpanel" && !PrefBool(Pref::rightPan)) return false;
    if (*value == "toptime" && !PrefBool(Pref::topTime)) return false;
  }
  // The limit itself passes: with by="100" and an expression worth 700, a width of 800 fits and
  // 799 doesn't.
  if (const auto value = Attribute(element, "widerthan"); value && width < by + LayoutExtent(*value, rect).cx)
    return false;
  if (const auto value = Attribute(element, "higherthan"); value && height < by + LayoutExtent(*value, rect).cy)
    return false;
  return true;
}

// A pane hidden here comes back when PlaceWindow next places it. A name without a window is
// ignored.
void LayoutContext::Hide(std::string_view name) const {
  if (const HWND window = LayoutPane(name)) ShowWindow(window, SW_HIDE);
}

// Aligns a pane in its rectangle without letting it grow past the edges. Centred in 0 to 100, a
// pane 40 wide gets 30 to 70; one 140 wide is cut to 0 to 100. Without align or valign it fills
// that direction.
void LayoutContext::PlaceWindow(const XmlNode& element, RECT rect) const {
  const auto name = Attribute(element, "name");
  if (!name) return;
  const SIZE natural = LayoutPaneSize(*name);
  const std::string align = Attribute(element, "align").value_or("fill");
  const std::string valign = Attribute(element, "valign").value_or("fill");
  if (align == "left") {
    rect.right = std::min(rect.right, rect.left + natural.cx);
  } else if (align == "right") {
    rect.left = std::max(rect.left, rect.right - natural.cx);
  } else if (align == "center") {
    rect.left = std::max(rect.left, rect.left + (rect.right - rect.left - natural.cx) / 2);
    rect.right = std::min(rect.right, rect.left + natural.cx);
  }
  if (valign == "top") {
    rect.bottom = std::min(rect.bottom, rect.top + natural.cy);
  } else if (valign == "bottom") {
    rect.top = std::max(rect.top, rect.bottom - natural.cy);
  } else if (valign == "center") {
    rect.top = std::max(rect.top, rect.top + (rect.bottom - rect.top - natural.cy) / 2);
    rect.bottom = std::min(rect.bottom, rect.top + natural.cy);
  }
  // When only the content rectangle is wanted, leave before any window is moved or shown.
  if (output_) {
    if (*name == "content") *output_ = rect;
    return;
  }
  const HWND window = LayoutPane(*name);
  if (!window) return;
  // A dialog always gets its natural size, so for it the alignment decides only the top left
  // corner.
  if (IsDialogClass(window)) {
    MoveWindow(window, rect.left, rect.top, natural.cx, natural.cy, true);
  } else {
    MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true);
  }
  // Shown only after the move, so that it doesn't appear at its old place first.
  if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
}

// Cuts the rectangle into a strip of the computed size along `side` and the rest, with the gutter
// between. The children are given from left to right or top to bottom, whichever of them is the
// strip. An element without exactly two children lays out nothing.
void LayoutContext::Split(const XmlNode& element, const RECT& rect) {
  if (element.children.size() != 2) return;
  const int gutter = ReadInt(Attribute(element, "gutter").value_or("0"));
  std::string side = Attribute(element, "side").value_or("left");
  bool swap = Attribute(element, "swap").value_or("") == "yes";
  // Mirrors the split for users who want the panel on the right. The strip moves to the right edge
  // and the children trade places, so the panel, written first, still gets the strip.
  if (Attribute(element, "rightpan").value_or("") == "yes" && PrefBool(Pref::rightPan)) {
    side = "right";
    swap = true;
  }
  const bool horizontal = side == "left" || side == "right";
  const int extent = horizontal ? rect.right - rect.left : rect.bottom - rect.top;
  int size = 0;
  const double fraction = std::atof(Attribute(element, "frac").value_or("0").c_str());
  if (fraction != 0) {
    // A fraction is a percentage of what remains after the gutter: 25 of an extent of 1003 with a
    // gutter of 3 is 250. It overrides the other ways of giving a size, and `adder` with them.
    size = int(std::nearbyint((extent - gutter) * fraction / 100));
  } else {
    size = ReadInt(Attribute(element, "pixels").value_or("0"));
    // Each of these replaces the size before it, so heightof wins over widthof and both win over
    // pixels; `adder` is then added to the winner.
    if (const auto width = Attribute(element, "widthof")) size = LayoutExtent(*width, rect).cx;
    if (const auto height = Attribute(element, "heightof")) size = LayoutExtent(*height, rect).cy;
    size += ReadInt(Attribute(element, "adder").value_or("0"));
  }
  RECT first = rect, second = rect;
  if (side == "left") {
    // In 0 to 1000, a size of 200 and a gutter of 3 give 0 to 200 and 203 to 1000. The strip keeps
    // its size when space runs out; the limit on the other edge lets the rest shrink to zero but
    // not turn inside out.
    first.right = first.left + size;
    second.left = std::min(rect.right, first.right + gutter);
  } else if (side == "right") {
    second.left = rect.right - size;
    first.right = std::max(rect.left, second.left - gutter);
  } else if (side == "top") {
    first.bottom = first.top + size;
    second.top = std::min(rect.bottom, first.bottom + gutter);
  } else {
    second.top = rect.bottom - size;
    first.bottom = std::max(rect.top, second.top - gutter);
  }
  const XmlNode& one = *element.children[swap ? 1 : 0];
  const XmlNode& two = *element.children[swap ? 0 : 1];
  LayoutElement(one, first);
  LayoutElement(two, second);
}

// Applies the margins and hides, then hands the rectangle to the handler for the element's name;
// other names do nothing. The rectangle is a copy, so margins affect this element and what lies
// inside it, not its sibling. "empty" leaves its area unused, and its hide attributes aren't read.
void LayoutContext::LayoutElement(const XmlNode& element, RECT rect) {
  if (element.name == "empty") return;
  if (const auto margin = Attribute(element, "margin")) {
    const int m = ReadInt(*margin);
    rect = Inset(rect, m, m, m, m);
  }
  // The side margins add to `margin`: with margin="4" and top_margin="2" the top moves down by 6.
  rect.top += ReadInt(Attribute(element, "top_margin").value_or("0"));
  rect.bottom -= ReadInt(Attribute(element, "bottom_margin").value_or("0"));
  rect.left += ReadInt(Attribute(element, "left_margin").value_or("0"));
  rect.right -= ReadInt(Attribute(element, "right_margin").value_or("0"));
  for (const auto& attribute : element.attributes)
    if (attribute.name == "hide") Hide(attribute.value);
  if (element.name == "window") {
    PlaceWindow(element, rect);
  } else if (element.name == "split") {
    Split(element, rect);
  } else if (element.name == "ifelse") {
    // The conditions are tested against the rectangle left after this element's own margins.
    if (element.children.size() == 2) LayoutElement(*element.children[LayoutFits(element, rect) ? 0 : 1], rect);
  } else if (element.name == "tagged") {
    // The part found gets the rectangle that remains here and then takes off its own margins, such
    // as the left_margin of "toolrow".
    const auto name = Attribute(element, "name");
    if (!name || !document_ || ++taggedDepth_ > kMaxTaggedDepth) return;
    // Only the first "tag" attribute of an element counts.
    const XmlNode* found = document_->FindByAttribute("tag", *name);
    if (found && found->FindAttribute("tag") >= 0 &&
        found->attributes[size_t(found->FindAttribute("tag"))].value == *name)
      LayoutElement(*found, rect);
    --taggedDepth_;
  }
}

// Lays out the first <Layout> whose conditions fit, so a layout with conditions must come before a
// general one. Returns false, with no pane placed, when none fits or the chosen one is empty.
bool LayoutContext::Run(XmlNode& document, const RECT& rect) {
  // A document with a declaration holds its root element as a child.
  XmlNode* top = &document;
  if (document.name == "xml") {
    const auto root =
        std::ranges::find_if(document.children, [](const XmlNodePtr& child) { return !child->name.empty(); });
    if (root == document.children.end()) return false;
    top = root->get();
  }
  // Must be set before the first LayoutElement call, because <tagged> elements look up their parts
  // from here.
  document_ = top;
  for (const auto& candidate : top->children) {
    if (candidate->name != "Layout" || !LayoutFits(*candidate, rect)) continue;
    if (candidate->children.empty()) return false;
    LayoutElement(*candidate->children[0], rect);
    // These run after the panes are placed, so a <hide> child wins over a pane that the layout has
    // just shown.
    for (size_t index = 1; index < candidate->children.size(); ++index) {
      const XmlNode& child = *candidate->children[index];
      if (child.name == "hide") Hide(Attribute(child, "name").value_or(""));
    }
    return true;
  }
  return false;
}

bool ReloadWindowLayout(MrvI& scene) {
  const std::string copies[] = {ApplicationFolder() + "/" + kLayoutFile, SupportFolder() + "/" + kLayoutFile};
  return ReloadWindowLayout(scene, copies);
}

// Leaves a document in the state and returns true, reading a file only when its time differs from
// the last one tried. The order of `copies` matters: the first is taken as the user's, and only
// its failure is remembered and told separately.
bool ReloadWindowLayout(MrvI& scene, std::span<const std::string> copies) {
  MainWindowState& state = WindowState(scene);
  // In batch mode no message is shown, since nobody may be there to close it.
  const auto show = [&scene](const char* text) {
    if (!UiState(scene).batch)
      MessageBox(MainWindowOf(scene), kLayoutTexts.Lookup(text), "Moravelle", MB_ICONEXCLAMATION);
  };
  bool failed = false;
  for (size_t index = 0; index < copies.size(); ++index) {
    FILETIME time{};
    if (!FileExists(copies[index]) || !GetFileModTime(copies[index], &time)) continue;
    if (state.layoutDocument && time == state.layoutFileTime) return true;
    // A user copy that was told broken is passed over without a word until it is saved again: otherwise every
    // layout, each step of a drag of the window's edge, would read both copies and tell it again.
    if (index == 0 && state.layoutUserCopyBroken && time == state.layoutBrokenTime) continue;
    // Stored before the read, so that a support copy that doesn't parse isn't read again at each
    // layout while a document is held and the file stays unchanged.
    state.layoutFileTime = time;
    auto document = std::make_shared<XmlNode>();
    if (document->ReadFile(copies[index])) {
      state.layoutDocument = std::move(document);
      state.layoutFromFile = true;
      if (index == 0) state.layoutUserCopyBroken = false;
      return true;
    }
    failed = true;
    if (index == 0) {
      // Recorded before the message box opens: the box runs its own message loop, and a layout
      // during it must not tell the same failure again.
      state.layoutUserCopyBroken = true;
      state.layoutBrokenTime = time;
      show(kUserCopyBroken);
    }
  }
  // A file that fails to read never replaces the document in use, so the window keeps its
  // arrangement while the file is being edited.
  if (state.layoutDocument) {
    // A document read from a file whose copies are all gone is told once.
    if (failed || state.layoutFromFile) show(kKeepingLayout);
    state.layoutFromFile = false;
    return true;
  }
  show(kNoLayout);
  // Without any copy that reads, the layout that is built in.
  auto document = std::make_shared<XmlNode>();
  if (!document->Parse(BuiltInWindowLayout())) return false;
  state.layoutDocument = std::move(document);
  // With this false, later layouts that again find no file keep the built-in document without a
  // message.
  state.layoutFromFile = false;
  return true;
}

// Without `contentFor`, arranges the panes in the main window's client area. With it, the
// rectangle goes in as the client area to try and comes back as the place the content pane would
// get; if no layout can be used, it comes back unchanged.
void LayoutMainWindow(MrvI& scene, RECT* contentFor) {
  MainWindowState& state = WindowState(scene);
  if (!MainWindowOf(scene)) return;
  const bool haveDocument = ReloadWindowLayout(scene);
  // The built-in layout merely leaves out the undo pane when the preference is off, which would
  // not hide a window already on screen.
  if (!PrefBool(Pref::showUndoRedo) && state.unredoDialog && IsWindowVisible(state.unredoDialog))
    ShowWindow(state.unredoDialog, SW_HIDE);
  // A copy, because the run may write its result into `contentFor` itself.
  const RECT rect = contentFor ? *contentFor : GetClientRect(MainWindowOf(scene));
  LayoutContext context(scene, contentFor);
  if (!haveDocument || !context.Run(*state.layoutDocument, rect)) {
    // Without a usable layout the views take the whole window.
    if (contentFor) return;
    if (state.contentWindow)
      MoveWindow(state.contentWindow, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true);
  }
  // Moved panes can uncover parts of the main window, so it and all its children are marked for
  // repainting.
  if (!contentFor) RedrawWindow(MainWindowOf(scene), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}
