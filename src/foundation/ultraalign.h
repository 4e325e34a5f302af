#pragma once
// Where a control docks inside its parent: along an edge, filling what the
// docked siblings leave, or not at all. The ordinals are those stored in
// the view format files.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
