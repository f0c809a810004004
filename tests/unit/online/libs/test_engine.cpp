// A cloud engine for the risk-list tests: GetEngineText(23) serves the text of the
// environment variable VOK_TEST_RISK_TEXT and fails while it is unset.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "components/include/vok_object.h"

using namespace vok;

namespace {

// Counts each call of GetEngineText, failed ones included, because it is raised before the checks.
std::atomic<int> g_textCalls{0};

class TestEngine final : public VokObject<IVokCloudEngine, kIidCloudEngine> {
  public:
    VokResult GetEngineText(int32_t which, VokVariant* text) override {
        ++g_textCalls;
        const char* value = std::getenv("VOK_TEST_RISK_TEXT");
        // The variant is left untouched on failure.
        if (which != kEngineTextRiskList || !value) return kFail;
        const std::string narrow = value;
        // Each byte becomes one wide character, so the variable has to hold ASCII for the text to
        // arrive unchanged.
        const std::wstring wide(narrow.begin(), narrow.end());
        text->type = VariantBstr;
        // Allocated with the components' own string function and not freed here; it leaves with
        // the variant.
        text->bstrValue = VokAllocString(wide.data(), wide.size());
        return kOk;
    }
};

}  // namespace

// C linkage and default visibility let a test look this up by its plain name.
extern "C" __attribute__((visibility("default"))) int EngineTextCalls() { return g_textCalls; }

extern "C" __attribute__((visibility("default"))) VokResult EngCreateObject(const Guid& reserved,
                                                                            const Guid& classId,
                                                                            void** object) {
    *object = nullptr;
    // Both ids must match: the first has to be the null id, the second the engine's class.
    if (!(reserved == kNullGuid) || !(classId == kClsidCloudEngine)) return kClassNotAvailable;
    // The nothrow form keeps an allocation failure from throwing across the C entry point.
    return HandOut<IVokCloudEngine>(new (std::nothrow) TestEngine, object);
}
