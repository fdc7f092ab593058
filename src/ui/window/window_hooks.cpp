/*
 * Holds the single hook table, built at the first call.
 */
#include "ui/window/window_hooks.h"

MainWindowHooks& WindowHooks() {
  static MainWindowHooks hooks;
  return hooks;
}
