// The JSON replies of the location and poll services.
#include <string>

#include "online/json_reply.h"
#include "online/location.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body = vok_fuzz::Text(data, size);
    std::wstring ip, city, isp;
    online::ReadLocationReply(body, &ip, &city, &isp);
    if (const auto root = online::ParseJsonReply(body)) {
        // A null root reads as a reply without members.
        vok_fuzz::FuzzCheck(root->isObject() || root->isNull(), "a reply that is no object");
        online::ReplyErrnoIsZero(*root);
        for (const char* name : {"errno", "ip", "city", "isp", "data"}) {
            const Json::Value& member = online::JsonMember(*root, name);
            online::JsonText(member);
            online::JsonInteger(member);
        }
    }
    return 0;
}
