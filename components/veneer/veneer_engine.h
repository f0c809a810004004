// components/veneer/veneer_engine: the skin engine behind GetVeneer and GetVeneer4.
//
// It reaches the window framework only through the module handle it is initialised
// with (platform/gui/skin_hook.h): it registers a WindowSkin for each skinned dialog
// and a ControlSkin for each of its controls, and draws
//   - the dialog: its background strip stretched across the window, the SimpleShape
//     pictures (beneath the dialog's own painting), an optional one-pixel outline;
//   - buttons: the frame of their picture for the pointer's state, the caption centred;
//   - statics: their markup caption; a link shows its hover colour under the pointer,
//     answers hit-tests on its text only and sends its link id as WM_COMMAND;
//   - AnimatePlayer controls: their frames in turn while visible;
//   - scroll bars: a slim track and thumb.
// The skin description file (Veneer.xml) names the font and the colours of these
// parts. User-interface thread only.
#pragma once

#include "components/include/skin_interface.h"

namespace veneer {

ui::SkinEngine* TheEngine();
ui::SkinEngine4* TheEngine4();

}  // namespace veneer
