// What the preprocessor dialog's pages share with its command and value-edit handlers.
#pragma once

#include <string>
#include <string_view>

class TipRecord;

/// The tooltips that pages attach to their buttons, by key ("prepui_open_map" ...).
const TipRecord& PrepButtonTip(std::string_view key);
/// The name after the last '/' or '\'.
std::string PrepFileNamePart(const std::string& path);
/// The picture's centre, from -1 to 1, between two paddings given as fractions of the used size.
double PaddingCentre(double before, double after);

/// "Maintain original aspect" of the Cropping page.
bool PrepMaintainAspect();
/// Which effects "Apply to trackers" and "Remove f/Trkers" carry over: 8 padding, 4 distortion, 2 stabilisation.
int PrepStabApplyFlags();

class PrepUI;
/// Shows a tab's page and marks the tab.
void SelectPrepTab(PrepUI& prep, int tab);
