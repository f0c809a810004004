// The library's two exports; everything else stays inside it.
#include "components/veneer/veneer_engine.h"

extern "C" {

__attribute__((visibility("default"))) ui::SkinEngine* GetVeneer() { return veneer::TheEngine(); }

__attribute__((visibility("default"))) ui::SkinEngine4* GetVeneer4() { return veneer::TheEngine4(); }

}
