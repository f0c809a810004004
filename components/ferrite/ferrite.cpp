// Ferrite3: the maker's cloud engine. Entry "EngCreateObject"; its engine object
// serves texts by number, of which 23 is the risky-server list.
//
// The list is the file risklist.txt beside this library, read anew on every request so
// that an updated file counts from the next start of the program. Served one pattern a
// line, each line ending in "\n": blanks around a pattern, empty lines and lines
// starting with '#' are dropped.
#include <dlfcn.h>

#include <fstream>
#include <new>
#include <string>

#include "components/include/vok_object.h"
#include "platform/text/text_helpers.h"
#include "platform/process/paths.h"

using namespace vok;

extern "C" __attribute__((visibility("default"))) VokResult EngCreateObject(const Guid& reserved,
                                                                            const Guid& classId,
                                                                            void** object);

namespace {

constexpr std::streamsize kMaxListBytes = 1 << 20;

std::string ListPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&EngCreateObject), &info) || !info.dli_fname) return {};
    return platform::ParentPath(info.dli_fname) + "/risklist.txt";
}

bool ReadRiskList(std::string* text) {
    std::ifstream file(ListPath(), std::ios::binary);
    if (!file) return false;
    std::string line;
    std::streamsize total = 0;
    while (std::getline(file, line)) {
        total += static_cast<std::streamsize>(line.size()) + 1;
        if (total > kMaxListBytes) return false;
        const auto begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos || line[begin] == '#') continue;
        const auto end = line.find_last_not_of(" \t\r");
        *text += line.substr(begin, end - begin + 1);
        *text += '\n';
    }
    return file.eof();
}

class CloudEngine final : public VokObject<IVokCloudEngine, kIidCloudEngine> {
  public:
    VokResult GetEngineText(int32_t which, VokVariant* text) override {
        if (!text) return kPointer;
        if (which != kEngineTextRiskList) return kInvalidArg;
        std::string list;
        if (!ReadRiskList(&list)) return kNotFound;
        const std::wstring wide = platform::Utf8ToWide(list);
        VokBstr bstr = VokAllocString(wide.data(), wide.size());
        if (!bstr) return kOutOfMemory;
        VokVariantClear(text);
        text->type = VariantBstr;
        text->bstrValue = bstr;
        return kOk;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) VokResult EngCreateObject(const Guid& reserved,
                                                                            const Guid& classId,
                                                                            void** object) {
    if (!object) return kPointer;
    *object = nullptr;
    if (!(reserved == kNullGuid)) return kInvalidArg;
    if (classId == kClsidCloudEngine) {
        return HandOut<IVokCloudEngine>(new (std::nothrow) CloudEngine, object);
    }
    return kClassNotAvailable;
}
