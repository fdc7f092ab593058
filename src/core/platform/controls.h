// Styles, messages and notifications of the standard controls. The classes "STATIC", "BUTTON",
// "EDIT", "COMBOBOX", "LISTBOX", "SCROLLBAR" and "msctls_progress32" are built in, and the widget
// toolkit's controls answer the same messages. A notification reaches the parent as WM_COMMAND with
// wParam = MAKEWPARAM(id, code) and lParam = the control.
#pragma once

#include "core/platform/window.h"

inline constexpr DWORD SS_LEFT = 0, SS_CENTER = 1, SS_RIGHT = 2;

inline constexpr DWORD BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BS_CHECKBOX = 2, BS_AUTOCHECKBOX = 3,
                       BS_RADIOBUTTON = 4, BS_3STATE = 5, BS_AUTO3STATE = 6, BS_GROUPBOX = 7, BS_USERBUTTON = 8,
                       BS_AUTORADIOBUTTON = 9, BS_OWNERDRAW = 11, BS_TYPEMASK = 0xF, BS_LEFTTEXT = 0x20, BS_ICON = 0x40,
                       BS_BITMAP = 0x80, BS_PUSHLIKE = 0x1000, BS_MULTILINE = 0x2000;
inline constexpr UINT BM_GETCHECK = 0xF0, BM_SETCHECK = 0xF1, BM_GETSTATE = 0xF2, BM_SETSTATE = 0xF3,
                      BM_SETSTYLE = 0xF4, BM_CLICK = 0xF5, BM_GETIMAGE = 0xF6, BM_SETIMAGE = 0xF7;
inline constexpr int BN_CLICKED = 0, BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2;

inline constexpr DWORD ES_LEFT = 0, ES_CENTER = 1, ES_RIGHT = 2, ES_MULTILINE = 4, ES_PASSWORD = 0x20,
                       ES_AUTOVSCROLL = 0x40, ES_AUTOHSCROLL = 0x80, ES_READONLY = 0x800, ES_WANTRETURN = 0x1000;
/// EM_GETSEL writes through two int pointers. Positions count characters.
inline constexpr UINT EM_GETSEL = 0xB0, EM_SETSEL = 0xB1, EM_REPLACESEL = 0xC2, EM_SETREADONLY = 0xCF;
/// EN_RETURN: Return was pressed in a single-line field. Escape and Tab go to the field's window
/// procedure as WM_KEYDOWN, as do the up and down arrows of a single-line field; unless a subclass
/// takes them, Tab moves the focus and the others are passed to the parent.
inline constexpr int EN_SETFOCUS = 0x100, EN_KILLFOCUS = 0x200, EN_CHANGE = 0x300, EN_RETURN = 0xBAD;

inline constexpr DWORD CBS_DROPDOWN = 2, CBS_DROPDOWNLIST = 3, CBS_SORT = 0x100;
inline constexpr UINT CB_ADDSTRING = 0x143, CB_DELETESTRING = 0x144, CB_GETCOUNT = 0x146, CB_GETCURSEL = 0x147,
                      CB_GETLBTEXT = 0x148, CB_GETLBTEXTLEN = 0x149, CB_INSERTSTRING = 0x14A, CB_RESETCONTENT = 0x14B,
                      CB_FINDSTRING = 0x14C, CB_SELECTSTRING = 0x14D, CB_SETCURSEL = 0x14E, CB_SHOWDROPDOWN = 0x14F,
                      CB_GETITEMDATA = 0x150, CB_SETITEMDATA = 0x151, CB_GETDROPPEDSTATE = 0x157,
                      CB_FINDSTRINGEXACT = 0x158;
inline constexpr int CB_ERR = -1, CBN_SELCHANGE = 1, CBN_EDITCHANGE = 5, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8;

inline constexpr DWORD LBS_NOTIFY = 1, LBS_SORT = 2, LBS_MULTIPLESEL = 8, LBS_OWNERDRAWFIXED = 0x10,
                       LBS_OWNERDRAWVARIABLE = 0x20, LBS_NOINTEGRALHEIGHT = 0x100, LBS_EXTENDEDSEL = 0x800,
                       LBS_NOSEL = 0x4000, LBS_EX_HOVERTRACK = 0x40000000;
inline constexpr UINT LB_ADDSTRING = 0x180, LB_INSERTSTRING = 0x181, LB_DELETESTRING = 0x182, LB_SELITEMRANGEEX = 0x183,
                      LB_RESETCONTENT = 0x184, LB_SETSEL = 0x185, LB_SETCURSEL = 0x186, LB_GETSEL = 0x187,
                      LB_GETCURSEL = 0x188, LB_GETTEXT = 0x189, LB_GETTEXTLEN = 0x18A, LB_GETCOUNT = 0x18B,
                      LB_SELECTSTRING = 0x18C, LB_GETTOPINDEX = 0x18E, LB_FINDSTRING = 0x18F, LB_GETSELCOUNT = 0x190,
                      LB_GETSELITEMS = 0x191, LB_SETTOPINDEX = 0x197, LB_GETITEMRECT = 0x198, LB_GETITEMDATA = 0x199,
                      LB_SETITEMDATA = 0x19A, LB_SETCARETINDEX = 0x19E, LB_GETCARETINDEX = 0x19F,
                      LB_SETITEMHEIGHT = 0x1A0, LB_GETITEMHEIGHT = 0x1A1, LB_FINDSTRINGEXACT = 0x1A2,
                      LB_ITEMFROMPOINT = 0x1A9;
inline constexpr int LB_ERR = -1, LBN_SELCHANGE = 1, LBN_DBLCLK = 2;

inline constexpr UINT PBM_SETRANGE = 0x401, PBM_SETPOS = 0x402, PBM_DELTAPOS = 0x403, PBM_SETSTEP = 0x404,
                      PBM_STEPIT = 0x405, PBM_SETRANGE32 = 0x406, PBM_GETRANGE = 0x407, PBM_GETPOS = 0x408,
                      PBM_SETBARCOLOR = 0x409;

inline constexpr UINT TCM_GETITEMCOUNT = 0x1304, TCM_GETITEMA = 0x1305, TCM_SETITEMA = 0x1306, TCM_INSERTITEMA = 0x1307,
                      TCM_DELETEITEM = 0x1308, TCM_DELETEALLITEMS = 0x1309, TCM_GETCURSEL = 0x130B,
                      TCM_SETCURSEL = 0x130C, TCIF_TEXT = 1;
struct TCITEM {
  UINT mask = TCIF_TEXT;
  char* pszText = nullptr;
  int cchTextMax = 0;
};

inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
inline constexpr int SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3,
                     SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;
inline constexpr UINT SIF_RANGE = 1, SIF_PAGE = 2, SIF_POS = 4, SIF_DISABLENOSCROLL = 8, SIF_TRACKPOS = 0x10,
                      SIF_ALL = 0x17;
inline constexpr UINT SBCM_SETPOS = 0xE0, SBCM_GETPOS = 0xE1, SBCM_SETRANGE = 0xE2, SBCM_GETRANGE = 0xE3,
                      SBCM_ENABLE_ARROWS = 0xE4, SBCM_SETRANGEREDRAW = 0xE6, SBCM_SETSCROLLINFO = 0xE9,
                      SBCM_GETSCROLLINFO = 0xEA;

/// The position runs from nMin to nMax - nPage.
struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = SIF_ALL;
  int nMin = 0, nMax = 0;
  UINT nPage = 0;
  int nPos = 0, nTrackPos = 0;
};

bool ShowScrollBar(HWND window, int bar, bool show);
void RepositionScrollBars(HWND window);
bool GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, bool redraw = true);

template <class Parameter = LPARAM>
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam = 0, Parameter lParam = {}) {
  return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}
/// Sends the control's parent a WM_COMMAND notification.
LRESULT NotifyParent(HWND control, int code);
bool CheckDlgButton(HWND dialog, int id, int state);
int IsDlgButtonChecked(HWND dialog, int id);
bool CheckRadioButton(HWND dialog, int firstId, int lastId, int checkedId);
inline void EnableDlgItem(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable); }
inline void ShowDlgItem(HWND dialog, int id, bool show) {
  ShowWindow(GetDlgItem(dialog, id), show ? SW_SHOWNA : SW_HIDE);
}
/// Colours an "EDIT" window, in place of an answer to WM_CTLCOLOREDIT.
void SetEditColors(HWND edit, COLORREF text, COLORREF background);
