// The texts of menus and dialogs, apart from the windows that show them.
#pragma once

#include <string>
#include <vector>

struct MenuText {
  std::string title;
  int id = 0;  ///< the command; 0 for submenus and separators
  bool isSubmenu = false;
  std::vector<MenuText> items = {};

  /// Without ampersands and shortcut.
  std::string PlainTitle() const {
    std::string plain = title.substr(0, title.find('\t'));
    std::erase(plain, '&');
    return plain;
  }
};
using MenuTexts = std::vector<MenuText>;

struct ControlText {
  std::string className;
  int id = -1;
  std::string text;
};

struct DialogTexts {
  int id = 0;
  std::string title;
  std::vector<ControlText> controls;
};
