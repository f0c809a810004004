// resources/pictures/pictures: the program's icon and PNG pictures, embedded in the executable.
//
// RegisterPictures adds them to the module's resources: icon 101 under "ICON" and the
// pictures 106 to 129 under "PNG", where the skin engine finds them by the picture
// address "res://<module>/PNG/<id>". The PNG data live in the program for its whole run.
#pragma once

#include "platform/gui/types.h"

namespace resources {

void RegisterPictures(platform::gui::HINSTANCE module);

}  // namespace resources
