#include "widgets/panels/gui_interface.h"

#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"

namespace {
PrefId PrefAt(const GuiAddress& at) { return PrefId(at.GSA0); }
}  // namespace

int PrGUInterface::GetPrefInt(const GuiAddress& at) { return PrefInt(PrefAt(at)); }
double PrGUInterface::GetPrefDouble(const GuiAddress& at) { return PrefDouble(PrefAt(at)); }
std::string PrGUInterface::GetPrefString(const GuiAddress& at) { return PrefText(PrefAt(at)); }
void PrGUInterface::SetPrefDouble(double value, const GuiAddress& at) { SetPref(PrefAt(at), value); }
void PrGUInterface::SetPrefString(const std::string& text, const GuiAddress& at) { SetPref(PrefAt(at), text); }
void PrGUInterface::BeginChange(std::source_location where) { WFPrefs().Begin(where); }
void PrGUInterface::CancelChange() { WFPrefs().Cancel(); }
void PrGUInterface::AcceptChange(std::string_view name) { WFPrefs().Accept(name); }
bool PrGUInterface::IsHolding() { return PresetStore().IsHolding(); }
