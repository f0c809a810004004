// online/curl_handles: owners of the libcurl handles the HTTP layer and the DNS over HTTPS
// client hold, so every path frees them.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace online {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* form) const { curl_mime_free(form); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using MimeForm = std::unique_ptr<curl_mime, MimeDeleter>;

}  // namespace online
