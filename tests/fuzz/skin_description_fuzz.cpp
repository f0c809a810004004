// The skin description as the engine's XML document reads it: load from a file, then
// look up elements, children and attributes as the skin does.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "components/veneer/markup_text.h"
#include "components/veneer/xml_document.h"
#include "platform/text/text_helpers.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The process id keeps fuzzers running side by side from overwriting each other's input. An unset
// or empty TMPDIR falls back to /tmp.
std::string InputPath() {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/vok-fuzz-skin-" +
           std::to_string(getpid()) + ".xml";
}

// The list stays the caller's to release; each node, element and child list obtained in here is
// released before the next one is fetched.
void Walk(ui::XmlElementList* list, int depth) {
    long count = 0;
    if (!list || !list->Count(&count)) return;
    for (long i = 0; i < count; ++i) {
        ui::XmlNode* node = nullptr;
        if (!list->Item(i, &node) || !node) continue;
        ui::XmlElement* element = nullptr;
        if (node->QueryElement(&element) && element) {
            for (const wchar_t* name : {L"color", L"face", L"family", L"track"}) {
                ui::SkinVariant value;
                if (element->GetAttribute(name, &value)) veneer::ParseColour(value.text);
            }
            // The top call passes depth 0, so lists at depths 0 to 3 are walked and deeper nesting
            // is left alone.
            if (depth < 3) {
                ui::XmlElementList* children = nullptr;
                if (element->ChildrenByName(L"Item", &children) && children) {
                    Walk(children, depth + 1);
                    children->Release();
                }
            }
            element->Release();
        }
        node->Release();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = InputPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    // Closing comes before Load, because buffered bytes may not be in the file until then.
    std::fclose(file);
    if (!written) return 0;

    ui::XmlDocument* document = veneer::NewXmlDocument();
    // The input's size picks the white space mode: 7 bytes preserve it, 8 do not, so a corpus
    // reaches both.
    document->SetPreserveWhiteSpace(size % 2);
    int loaded = 0;
    if (document->Load(ui::SkinVariant::Text(platform::Utf8ToWide(path)), &loaded) && loaded) {
        for (const wchar_t* name : {L"Veneer", L"Font", L"Button", L"Item"}) {
            ui::XmlElementList* list = nullptr;
            if (document->ElementsByName(name, &list) && list) {
                Walk(list, 0);
                list->Release();
            }
        }
    }
    document->Release();
    std::remove(path.c_str());
    return 0;
}
