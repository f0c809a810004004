// tests/lab/service_lab: the maker's online services as loopback fakes, over the web lab
// server (http_lab_server.h): each service is a site with a scripted reply, and what the
// program sent is read back from the recorded requests.
//
//   LocationLab   the location service; checks a received query's signature
//   PollLab       the poll service; gives each POST's multipart fields in order
//   a plain site  the cloud settings document (ServiceUrl names it)
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/lab/http_lab_server.h"

namespace lab {

using LabField = std::pair<std::string, std::string>;

// "http://a.b.c.d:port" + path for a site of server.
std::string ServiceUrl(const HttpLabServer& server, uint32_t address, const std::string& path);

// The query string after '?' of a request target, split at '&' and '=' (no decoding).
std::vector<LabField> ParseQuery(const std::string& target);
// The value of key in fields; empty when absent.
std::string FieldValue(const std::vector<LabField>& fields, const std::string& key);

// The parts of a multipart/form-data body (boundary from the header block), as
// (name, value) in order; empty when the body is not such a form.
std::vector<LabField> ParseMultipartForm(const std::string& head, const std::string& body);

// What the location service accepts: src=safe_dns, r four digits, ip empty, and guid the
// MD5 hex digest of "ip=r=<r>src=safe_dns<salt>"; fields in exactly that order.
bool LocationQueryValid(const std::string& target, const std::string& salt);

}  // namespace lab
