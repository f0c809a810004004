// components/veneer/xml_document: the engine's XML documents (ui::XmlDocument), read
// with pugixml.
//
// Files may be UTF-8 or UTF-16 (with or without a byte-order mark). Nothing outside the
// file is ever read: external entities and document types are not resolved.
#pragma once

#include "components/include/skin_interface.h"

namespace veneer {

// A new, empty document with one reference.
ui::XmlDocument* NewXmlDocument();

}  // namespace veneer
