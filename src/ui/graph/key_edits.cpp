// Edits at curve hits, the status-line report, the approximation and the clipboard of keys.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/base/xml.h"
#include "core/math/spline.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/xml_clipboard.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit.h"
#include "ui/graph/key_sets.h"

namespace {

/// Nearest hits rounded to their frames: the segment's second frame when t >= 0.5.
std::vector<CurveHit> RoundedHits(std::vector<CurveHit> hits) {
  // Call this once per set of hits: t isn't reset when the frame moves on, so a second rounding
  // would shift it again. Frame 10 with t 0.5 becomes 11, and with t 0.4 it stays 10.
  KeepNearestHits(hits);
  for (CurveHit& hit : hits)
    if (hit.t >= 0.5) ++hit.frame;
  return hits;
}

// The offset between stored frames and those shown to the user. A node without a valid shot uses
// the active one, and with no valid shot at all the offset is 0.
int DisplayOffset(const MrvI& scene, const ChannelNode& node) {
  int shot = node.GetShotIndex();
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) shot = Focus(scene).ActiveShot();
  return shot >= 0 && shot < Db(scene).CountOrZero(SHOT) ? Shots(scene).GetFrameUIOffset(shot) : 0;
}

}  // namespace

// Reads the curve's value at each rounded frame and writes it back there, which leaves a key with
// the value the curve already had, or 0 where it has none. The new keys then replace the scene's
// key selection.
void AddKeysAtHits(Gredit& editor, std::vector<CurveHit> hits) {
  hits = RoundedHits(std::move(hits));
  for (const CurveHit& hit : hits) {
    const CurveSet curves = hit.node->GetCurves(hit.frame, hit.frame);
    const Curve* curve = FindCurve(curves, hit.sub);
    const double value = curve && curve->HasValueAt(hit.frame) ? curve->ValueAt(hit.frame) : 0;
    hit.node->BeginEdit();
    hit.node->SetValue(hit.sub, hit.frame, value);
    hit.node->EndEdit();
  }
  SceneWide(editor.scene).ClearKeySels();
  for (const CurveHit& hit : hits) {
    const int frame[] = {hit.frame};
    SceneWide(editor.scene).ChangeKeySel(ToKeyChannel(hit.node->GetChannelRef(hit.sub)), frame, true);
  }
}

// Offers each hit to the node's own Deglitch first. Where that declines, the frame takes the mean
// of its two neighbours, so 10 and 14 around a spike give 12; without a value on both sides it is
// left alone.
void DeglitchAtHits(Gredit& /*editor*/, std::vector<CurveHit> hits) {
  for (const CurveHit& hit : RoundedHits(std::move(hits))) {
    if (hit.node->Deglitch(hit.sub, hit.frame)) continue;
    int sub = hit.sub;
    // The sub-channel may belong to another node under another number; the curve is read and
    // written there.
    ChannelNode* holder = hit.node->ResolveSub(hit.sub, sub);
    const CurveSet curves = holder->GetCurves(hit.frame - 1, hit.frame + 1);
    const Curve* curve = FindCurve(curves, sub);
    if (!curve || !curve->HasValueAt(hit.frame - 1) || !curve->HasValueAt(hit.frame + 1)) continue;
    holder->BeginEdit();
    holder->SetValue(sub, hit.frame, (curve->ValueAt(hit.frame - 1) + curve->ValueAt(hit.frame + 1)) / 2);
    holder->EndEdit();
  }
}

// Gives text such as "Path/X[6]: 1.5,   /Y[6]: 2" for two sub-channels at frame 5 with an offset
// of 1. Records of one node have to be adjacent, or its path appears again. The length is tested
// after each key, and past 128 there is no text at all.
std::optional<std::string> KeyStatusText(const ChannelKeysList& list) {
  constexpr size_t kLongest = 128;
  std::string text;
  const MrvI* scene = list.empty() ? nullptr : &list.front().node->scene;
  for (size_t i = 0; i < list.size(); ++i) {
    const ChannelKeys& record = list[i];
    const bool groupStart = i == 0 || list[i - 1].node != record.node;
    if (groupStart) {
      if (i > 0) text += "\t";
      text += record.node->GetPathName();
    } else {
      text += ",   ";
    }
    text += "/" + record.node->GetSubName(record.ref.sub);
    const int offset = DisplayOffset(*scene, *record.node);
    for (size_t k = 0; k < record.frames.size(); ++k) {
      text += StringPrintf(k == 0 ? "[%d]: " : ", [%d]: ", record.frames[k] + offset);
      text += StringPrintf("%.10lg", k < record.values.size() ? record.values[k] : 0.0);
      if (text.size() > kLongest) return std::nullopt;
    }
  }
  return text;
}

// A text too long for the status line leaves the line as it was; an empty list empties it.
void ShowKeyStatus(Gredit& /*editor*/, const ChannelKeysList& list) {
  if (const std::optional<std::string> text = KeyStatusText(list)) ShowStatus(*text);
}

// Approximation.

void ApproximateKeys(Gredit& editor, int stopCount, std::string& report, double errorLimit) {
  // The records hold nodes reached through this root, so it stays alive until the last WriteKeys.
  std::unique_ptr<ChannelRoot> root = editor.MakeRoot();
  ChannelKeysList selection = GatherSelectedKeys(editor, *root);
  // Folds the selection onto group leaders, so that each key group is thinned once, with all its
  // members together.
  SpreadKeyGroups(selection);
  KeepGroupLeaders(selection);
  for (const ChannelKeys& record : selection) {
    if (record.frames.size() < 2) continue;
    const int a = record.frames.front(), b = record.frames.back(), n = b - a + 1;
    ChannelKeysList members{{record.node, record.ref, {}, {}, {}}};
    for (int f = a; f <= b; ++f) members[0].frames.push_back(f);
    SpreadKeyGroups(members);
    // The samples have to be taken before the keys go: they are the curve to match and the source
    // of the keys written back at the end.
    SampleKeys(members);
    DeleteKeys(members);
    // One set of knots serves all members, so the group's keys stay on common frames.
    std::vector<char> knot(n, 0);
    knot[0] = knot[n - 1] = 1;
    int knots = 2;
    std::vector<double> weights;
    for (const ChannelKeys& member : members) {
      const UnitRange range = GetUnitRange(editor.scene, member.node->GetSubUnit(member.ref.sub));
      // Puts errors of different units on one scale, thousandths of the unit's range: over 0 to
      // 500 the weight is 2, and an error of 0.5 counts as 1.
      weights.push_back(1000 / (range.hi - range.lo));
    }
    double maxErr = 1000;
    const int limit = std::min(stopCount, n);
    if (limit >= 3) {
      // Each pass runs a spline through the knots so far and makes the frame where a member strays
      // furthest the next knot. It ends when the error falls below the limit, no frame strays or
      // the knot limit is reached.
      for (;;) {
        std::vector<double> x;
        for (int v = 0; v < n; ++v)
          if (knot[v]) x.push_back(a + v);
        double worstErr = 0;
        int worst = -1;
        for (size_t m = 0; m < members.size(); ++m) {
          std::vector<double> y, y2(x.size(), 0.0);
          for (int v = 0; v < n; ++v)
            if (knot[v]) y.push_back(members[m].values[v]);
          // With two knots the second derivatives stay 0, and the spline is a straight line.
          if (x.size() > 2) SplineSecondDerivatives(x.data(), y.data(), int(x.size()), y2.data());
          for (int v = 0; v < n; ++v) {
            if (knot[v]) continue;
            const double s = CubicSplineEval(x.data(), y.data(), y2.data(), int(x.size()), a + v);
            const double err = std::abs(s - members[m].values[v]) * weights[m];
            if (err > worstErr) worstErr = err, worst = v;
          }
        }
        maxErr = worstErr;
        if (worst < 0 || errorLimit > maxErr) break;
        knot[worst] = 1;
        if (++knots == limit) break;
      }
    }
    if (!report.empty()) report += ", ";
    report += members.empty() ? std::string() : members[0].node->GetSubTrackName(members[0].ref.sub);
    report += StringPrintf(": %d keys, %.10lg err", knots, maxErr);
    for (ChannelKeys& member : members) {
      ChannelKeys kept{member.node, member.ref, {}, {}, {}};
      for (int v = 0; v < n; ++v)
        if (knot[v]) {
          kept.frames.push_back(member.frames[v]);
          kept.values.push_back(member.values[v]);
          kept.kinds.push_back(member.kinds[v]);
        }
      member = std::move(kept);
    }
    WriteKeys(members);
  }
}

// The clipboard.

namespace {

constexpr char kClipRoot[] = "ClipboardKeys", kClipChan[] = "ClipChan", kClipKey[] = "ClipKey";

std::string ClipName(const ChannelNode& node, int sub) {
  int code, cls, item, attr;
  if (node.GetSceneAddress(code, cls, item, attr) && code < 240) return node.GetName() + "/" + node.GetSubName(sub);
  return node.GetSubName(sub);
}

// A missing attribute gives nullopt, but text that isn't a number reads as 0.
std::optional<long> ReadInt(const XmlNode& key, std::string_view name) {
  const std::optional<std::string> text = key.GetAttribute(name);
  if (!text) return std::nullopt;
  return std::strtol(text->c_str(), nullptr, 10);
}

}  // namespace

void CopyKeys(Gredit& editor, ChannelNode& root, bool cut) {
  ChannelKeysList selection = GatherSelectedKeys(editor, root);
  SampleKeys(selection);
  auto tree = std::make_shared<XmlNode>();
  tree->name = kClipRoot;
  for (size_t i = 0; i < selection.size(); ++i) {
    const ChannelKeys& record = selection[i];
    // With graff set, channels that this view doesn't draw stay off the clipboard.
    if (editor.graff && (record.node->GetDrawnState(editor.viewIndex) == 0 ||
                         !record.node->IsSubDrawn(editor.viewIndex, record.ref.sub)))
      continue;
    XmlNodePtr chan = tree->NewChild(kClipChan);
    chan->AddAttribute("name", ClipName(*record.node, record.ref.sub));
    for (size_t k = 0; k < record.frames.size(); ++k) {
      XmlNodePtr key = chan->NewChild(kClipKey);
      key->AddAttributeInt("frame", record.frames[k]);
      // Ten significant digits, as scripts reading the tree expect.
      key->AddAttribute("value", StringPrintf("%.10lg", record.values[k]));
      key->AddAttributeInt("keytype", record.kinds[k]);
      key->AddAttributeInt("rangeIndex", record.node->GetSubUnit(record.ref.sub));
    }
  }
  Attached<XmlClipboard>(editor.scene).node = tree;
  if (!cut) return;
  // Deleting a key can take the group's other channels with it, so their values at those frames
  // are sampled first and written back afterwards.
  ChannelKeysList mates = CollectGroupMates(selection);
  SampleKeys(mates);
  DeleteKeys(selection);
  WriteKeys(mates);
  SceneWide(editor.scene).ClearKeySels();
}

// Checks the whole tree before the first write, so a clipboard that doesn't fit changes nothing;
// with doIt false only the answer is given. With sub at 0 or above, the clipboard must hold
// exactly one channel, which goes there whatever its name. Below 0, channels are matched by name.
bool PasteKeys(Gredit& editor, ChannelNode& target, int sub, bool doIt) {
  const XmlNodePtr clip = Attached<XmlClipboard>(editor.scene).node;
  if (!clip || clip->name != kClipRoot) return false;
  if (sub >= 0 && clip->children.size() != 1) return false;
  ChannelKeysList records;
  for (const XmlNodePtr& chan : clip->children) {
    if (!chan || chan->name != kClipChan) return false;
    const std::optional<std::string> name = chan->GetAttribute("name");
    if (!name) return false;
    ChannelNode* node = &target;
    int found = sub;
    if (sub < 0) {
      // For "A/B", a sub-channel B of the target itself wins; otherwise the first child named A
      // must have a B.
      const size_t slash = name->find('/');
      const std::string nodePart = slash == std::string::npos ? std::string() : name->substr(0, slash);
      const std::string channelPart = slash == std::string::npos ? *name : name->substr(slash + 1);
      found = FindSubByName(target, channelPart);
      if (found < 0) {
        node = nullptr;
        for (int i = 0; i < target.ChildCount() && !node; ++i)
          if (ChannelNode* child = target.Child(i); child && child->GetName() == nodePart) node = child;
        if (!node) return false;
        found = FindSubByName(*node, channelPart);
        if (found < 0) return false;
      }
    }
    ChannelKeys record{node, node->GetChannelRef(found), {}, {}, {}};
    for (const XmlNodePtr& key : chan->children) {
      if (!key || key->name != kClipKey) return false;
      const auto frame = ReadInt(*key, "frame"), kind = ReadInt(*key, "keytype"), unit = ReadInt(*key, "rangeIndex");
      const std::optional<std::string> value = key->GetAttribute("value");
      if (!frame || !kind || !unit || !value) return false;
      if (!UnitsCompatible(int(*unit), node->GetSubUnit(found))) return false;
      record.frames.push_back(int(*frame));
      record.values.push_back(std::strtod(value->c_str(), nullptr));
      record.kinds.push_back(int(*kind));
    }
    records.push_back(std::move(record));
  }
  if (!doIt) return true;
  // Frames arrive as the copy wrote them, ascending; keep the invariant whatever the tree says.
  for (ChannelKeys& record : records) {
    std::vector<size_t> order(record.frames.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The stable sort lets the first of several entries for a frame win: frames 7, 3, 7 become 3,
    // 7 with the value of the first 7.
    std::ranges::stable_sort(order, {}, [&](size_t i) { return record.frames[i]; });
    ChannelKeys sorted{record.node, record.ref, {}, {}, {}};
    for (const size_t i : order) {
      if (!sorted.frames.empty() && sorted.frames.back() == record.frames[i]) continue;
      sorted.frames.push_back(record.frames[i]);
      sorted.values.push_back(record.values[i]);
      sorted.kinds.push_back(record.kinds[i]);
    }
    record = std::move(sorted);
  }
  WriteKeys(records);
  // Passed as a plain click: the pasted keys replace the selection, unless one of them is already
  // selected, when they are added to it.
  SelectKeys(editor, records, 0, true);
  return true;
}
