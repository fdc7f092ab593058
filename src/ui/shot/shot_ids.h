// Ids of the shot dialogs that scripts and the command port know by these names.
#pragma once

inline constexpr int IDD_SAVESEQ = 172;
inline constexpr int IDC_SAVESEQ_MESHES = 2250;
