/*
 * Wraps a pugixml tree in reference-counted objects that open it up step by step: a search on a
 * document or element gives a list, a list item gives a node, and a node gives its element. Lists,
 * nodes and elements share ownership of the tree, because a pugixml node is only a handle into it.
 * What a caller holds therefore stays readable after the document is released or loaded again.
 * Objects come back through out-parameters with one reference, which the caller must release.
 */
#include "components/veneer/xml_document.h"

#include <pugixml.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace veneer {
namespace {

using Tree = std::shared_ptr<pugi::xml_document>;

// The count starts at one, so the receiver of a new object already owns it and calls AddRef only
// for a further reference.
template <typename Interface>
class Counted : public Interface {
public:
    void AddRef() override { references_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        // fetch_sub returns the count before the subtraction, so 1 means this was the last
        // reference. The acquire-release order makes other threads' earlier writes to the object
        // visible before it is destroyed.
        if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

protected:
    virtual ~Counted() = default;

private:
    std::atomic<long> references_{1};
};

std::string Utf8(const wchar_t* text) { return text ? pugi::as_utf8(text) : std::string(); }

class ElementList;

class Element final : public Counted<ui::XmlElement> {
public:
    Element(Tree tree, pugi::xml_node node) : tree_(std::move(tree)), node_(node) {}
    bool ChildrenByName(const wchar_t* name, ui::XmlElementList** list) override;
    bool GetAttribute(const wchar_t* name, ui::SkinVariant* value) override {
        if (!value) return false;
        *value = {};
        const pugi::xml_attribute attribute = node_.attribute(Utf8(name).c_str());
        // An absent attribute gives false with the value reset, while one that is present but
        // empty gives true with an empty text. The null name is tested only here because Utf8 has
        // already made it an empty string for the lookup.
        if (!name || !attribute) return false;
        *value = ui::SkinVariant::Text(pugi::as_wide(attribute.value()));
        return true;
    }

private:
    Tree tree_;
    pugi::xml_node node_;
};

class Node final : public Counted<ui::XmlNode> {
public:
    Node(Tree tree, pugi::xml_node node) : tree_(std::move(tree)), node_(node) {}
    // Text, comments and other nodes that are not elements give false and a null element.
    bool QueryElement(ui::XmlElement** element) override {
        if (!element) return false;
        *element = node_.type() == pugi::node_element ? new Element(tree_, node_) : nullptr;
        return *element != nullptr;
    }

private:
    Tree tree_;
    pugi::xml_node node_;
};

class ElementList final : public Counted<ui::XmlElementList> {
public:
    ElementList(Tree tree, std::vector<pugi::xml_node> nodes) : tree_(std::move(tree)), nodes_(std::move(nodes)) {}
    bool Item(long index, ui::XmlNode** node) override {
        if (!node) return false;
        *node = nullptr;
        // The sign is tested before the cast, which would turn a negative index into a huge one.
        // With three nodes, 0 to 2 succeed.
        if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return false;
        *node = new Node(tree_, nodes_[static_cast<size_t>(index)]);
        return true;
    }
    bool Count(long* count) override {
        if (!count) return false;
        *count = static_cast<long>(nodes_.size());
        return true;
    }

private:
    Tree tree_;
    std::vector<pugi::xml_node> nodes_;
};

// Looks at direct children only, unlike ElementsByName, which searches the whole tree. No match is
// still success, with an empty list.
bool Element::ChildrenByName(const wchar_t* name, ui::XmlElementList** list) {
    if (!list) return false;
    std::vector<pugi::xml_node> children;
    const std::string wanted = Utf8(name);
    for (pugi::xml_node child : node_.children()) {
        if (child.type() == pugi::node_element && wanted == child.name()) children.push_back(child);
    }
    *list = new ElementList(tree_, std::move(children));
    return true;
}

class Document final : public Counted<ui::XmlDocument> {
public:
    bool ElementsByName(const wchar_t* name, ui::XmlElementList** list) override {
        if (!list) return false;
        std::vector<pugi::xml_node> found;
        const std::string wanted = Utf8(name);
        // Collects matches depth first, so the list is in document order. Returning true keeps the
        // walk going; false would end it at that node.
        struct Collector : pugi::xml_tree_walker {
            const std::string* wanted;
            std::vector<pugi::xml_node>* found;
            bool for_each(pugi::xml_node& node) override {
                if (node.type() == pugi::node_element && *wanted == node.name()) found->push_back(node);
                return true;
            }
        } collector;
        collector.wanted = &wanted;
        collector.found = &found;
        tree_->traverse(collector);
        *list = new ElementList(tree_, std::move(found));
        return true;
    }

    // The new tree replaces the old one only after a successful parse, so a failed load leaves the
    // previous content in place.
    bool Load(const ui::SkinVariant& path, int* loaded) override {
        if (loaded) *loaded = 0;
        if (path.kind != ui::SkinVariant::Kind::Text || path.text.empty()) return false;
        // A new tree, so lists taken from an earlier load keep what they had.
        auto tree = std::make_shared<pugi::xml_document>();
        unsigned options = pugi::parse_default;
        // pugixml drops text made only of white space unless this flag is set. It is read here, so
        // a change of the setting affects the next load, not the present tree.
        if (preserveWhiteSpace_) options |= pugi::parse_ws_pcdata;
        const pugi::xml_parse_result result = tree->load_file(pugi::as_utf8(path.text).c_str(), options, pugi::encoding_auto);
        if (!result) return false;
        tree_ = std::move(tree);
        if (loaded) *loaded = 1;
        return true;
    }

    bool SetPreserveWhiteSpace(int preserve) override {
        preserveWhiteSpace_ = preserve != 0;
        return true;
    }
    // pugixml never fetches anything outside the file, whatever is asked.
    bool SetResolveExternals(int) override { return true; }

private:
    // Starts as an empty tree rather than null, so a search before the first load finds nothing
    // instead of following a null pointer.
    Tree tree_ = std::make_shared<pugi::xml_document>();
    bool preserveWhiteSpace_ = false;
};

}  // namespace

ui::XmlDocument* NewXmlDocument() { return new Document(); }

}  // namespace veneer
