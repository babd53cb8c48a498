// fxhost's editor window: a top-level X11 window of the editor's size in
// which the effect opens its editor, idled the way Linux hosts do.
#pragma once

#include <cstdio>
#include <string>

#include "host/plugin.h"

namespace fxhost {

// Opens the editor in a window of its own and runs until the window is
// closed or, when seconds > 0, until that time has passed. Every parameter
// change the editor reports is printed to out as "param INDEX NAME = DISPLAY
// LABEL". False with *error set when there is no editor or no X display.
bool runEditor(Plugin& plugin, double seconds, FILE* out, std::string* error);

}  // namespace fxhost
