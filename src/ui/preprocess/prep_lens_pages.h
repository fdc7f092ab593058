// The Lens tab and the lens-model tab, whose page follows the shot's lens type: Classic, or one of the five
// parametric pages, which write their own parameter changes into the shot.
#pragma once

#include "core/platform/types.h"

class DialogTemplate;
class PrepUI;
struct PrepPageKind;

const DialogTemplate& LensPageTemplate();
const DialogTemplate& ClassicPageTemplate();
/// The page of a lens type from 1 to 12; `classic` for type 1.
const PrepPageKind& LensModelPage(int type, const PrepPageKind& classic);
/// Sets up and shows the rows of the anamorphic page's current parameter group, hiding the rows it lacks.
void LayoutAna6Page(PrepUI& prep, HWND page);
/// The same for the merged anamorphic page, whose second group has five rows.
void LayoutAna6MPage(PrepUI& prep, HWND page);
