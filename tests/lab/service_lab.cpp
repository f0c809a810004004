/*
 * Builds the URLs of fake sites on the lab web server and takes apart what a program sent to them.
 * Queries and multipart forms both become ordered lists of name and value pairs, which FieldValue
 * searches and LocationQueryValid checks by position. Nothing is percent-decoded, so tests compare
 * the text exactly as it was sent. The functions share no state and report bad input by an empty
 * or false result.
 */
#include "tests/lab/service_lab.h"

#include <cctype>

#include "engine/md5.h"
#include "platform/net/inet.h"

namespace lab {
namespace {

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which a plain char above 127 may have, hence the
    // unsigned step.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The header block's Content-Type boundary parameter, unquoted.
std::string Boundary(const std::string& head) {
    // Lowercasing keeps the length, so offsets found in this copy also fit head. The value is cut
    // from head because a boundary is case-sensitive.
    const std::string lower = Lower(head);
    const size_t type = lower.find("\r\ncontent-type:");
    if (type == std::string::npos) return {};
    // The match begins with a line break of its own; two characters are skipped so that the search
    // finds the end of this line.
    const size_t lineEnd = lower.find("\r\n", type + 2);
    const size_t key = lower.find("boundary=", type);
    if (key == std::string::npos || key > lineEnd) return {};
    std::string value = head.substr(key + 9, lineEnd - key - 9);
    if (const size_t semicolon = value.find(';'); semicolon != std::string::npos) {
        value.resize(semicolon);
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::string ServiceUrl(const HttpLabServer& server, uint32_t address, const std::string& path) {
    return "http://" + platform::FormatDottedQuad(address) + ":" + std::to_string(server.Port()) +
           path;
}

std::vector<LabField> ParseQuery(const std::string& target) {
    std::vector<LabField> fields;
    const size_t mark = target.find('?');
    if (mark == std::string::npos) return fields;
    const std::string query = target.substr(mark + 1);
    size_t start = 0;
    // The <= lets an empty last item through: "a=1&" gives ("a", "1") and ("", ""), and a target
    // ending in a bare '?' gives one empty field.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string item = query.substr(start, end - start);
        const size_t eq = item.find('=');
        // Only the first '=' splits, so "k=a=b" gives "k" and "a=b". An item without '=' becomes a
        // name with an empty value.
        fields.emplace_back(item.substr(0, eq),
                            eq == std::string::npos ? std::string() : item.substr(eq + 1));
        start = end + 1;
    }
    return fields;
}

std::string FieldValue(const std::vector<LabField>& fields, const std::string& key) {
    for (const auto& [name, value] : fields) {
        // The first of several equal names wins.
        if (name == key) return value;
    }
    return {};
}

std::vector<LabField> ParseMultipartForm(const std::string& head, const std::string& body) {
    std::vector<LabField> fields;
    const std::string boundary = Boundary(head);
    if (boundary.empty()) return fields;
    const std::string delimiter = "--" + boundary;
    size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0) break;  // the closing delimiter
        pos += 2;                                    // CRLF after the delimiter
        const size_t headersEnd = body.find("\r\n\r\n", pos);
        // A part that is cut short discards the parts read before it too, so a caller never gets
        // half a form.
        if (headersEnd == std::string::npos) return {};
        const std::string partHead = body.substr(pos, headersEnd - pos);
        // The line break before a delimiter belongs to the delimiter, so it is searched for as one
        // piece and stays out of the value. Line breaks inside the value are kept.
        const size_t next = body.find("\r\n" + delimiter, headersEnd + 4);
        if (next == std::string::npos) return {};
        const std::string value = body.substr(headersEnd + 4, next - headersEnd - 4);
        const size_t nameKey = partHead.find("name=\"");
        if (nameKey == std::string::npos) return {};
        const size_t nameEnd = partHead.find('"', nameKey + 6);
        fields.emplace_back(partHead.substr(nameKey + 6, nameEnd - nameKey - 6), value);
        // Steps over that line break onto the delimiter itself, which the top of the loop then
        // skips.
        pos = next + 2;
    }
    return fields;
}

bool LocationQueryValid(const std::string& target, const std::string& salt) {
    const auto fields = ParseQuery(target);
    // The count is tested first, which makes the indexing valid and also turns away extra or
    // repeated fields.
    if (fields.size() != 4 || fields[0].first != "src" || fields[1].first != "r" ||
        fields[2].first != "ip" || fields[3].first != "guid") {
        return false;
    }
    const std::string& r = fields[1].second;
    if (fields[0].second != "safe_dns" || r.size() != 4 || !fields[2].second.empty()) {
        return false;
    }
    for (const char c : r) {
        if (c < '0' || c > '9') return false;
    }
    return fields[3].second == engine::Md5Hex("ip=r=" + r + "src=safe_dns" + salt);
}

}  // namespace lab
