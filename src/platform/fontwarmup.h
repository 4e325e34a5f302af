#pragma once
// The system's font configuration (fontconfig's settings files and font
// caches), read ahead of the first font, on whatever thread calls this.
//
// Reading it is the larger part of the first font's cost and needs no
// application object, so a program can start it on another core before it
// makes one. The library is the one the GUI library already loaded; without
// it this does nothing. Safe beside the GUI library's own use of it.
void WarmFontConfig();
